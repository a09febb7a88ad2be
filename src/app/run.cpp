#include "app/run.h"

#include "app/context.h"
#include "app/second_launch.h"
#include "app/setup.h"
#include "app/single_instance_guard.h"
#include "config/build_settings.h"
#include "config/config.h"
#include "dock/idle_inhibitor.h"
#include "dock/media_controls.h"
#include "dock/status_icon.h"
#include "menu/about_page.h"
#include "menu/menu_events.h"
#include "session/mini_player_service.h"
#include "session/start_at_login.h"
#include "shell/dialog_service.h"
#include "shell/opener_service.h"
#include "shell/process.h"
#include "shell/user_action.h"
#include "state/window_state_store.h"
#include "update/updater_service.h"
#include "web/commands.h"
#include "web/deep_link.h"
#include "web/deep_link_receiver.h"
#include "web/downloads.h"
#include "web/external_url.h"
#include "web/main_window.h"
#include "web/navigation_guard.h"
#include "web/notification_budget.h"
#include "web/notifications.h"
#include "web/page_load.h"
#include "web/page_recovery.h"
#include "web/popups.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace tessaly::app {

namespace {

constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << message << std::endl;
    std::exit(fatal_exit_status);
}

struct ContextJob {
    const std::function<shell::Context()>& build;
    std::optional<shell::Context> context;
    std::string failure;
};

void* build_context(void* data)
{
    auto& job = *static_cast<ContextJob*>(data);
    pthread_setname_np(pthread_self(), "create-context");
    try {
        job.context = job.build();
    } catch (const std::exception& error) {
        job.failure = error.what();
    } catch (...) {
        job.failure = "unknown error";
    }
    return nullptr;
}

}

shell::Builder make_builder(std::unique_ptr<shell::Platform> platform, Launch launch)
{
    shell::Builder builder(std::move(platform));
    // The shared state comes first, before anything that could read it.
    builder.manage(std::make_shared<web::DeepLinkState>());
    builder.manage(std::make_shared<web::NotificationBudgets>());
    builder.manage(std::make_shared<shell::UserActionLedger>());
    builder.manage(std::make_shared<web::ExternalUrlBudget>());
    // Platform services initialise in the order they are added: URL opener,
    // updater, dialogs, window-state store, deep-link receiver, and the
    // single-instance guard, so that a second launch is told apart only once the
    // others are in place; only the desktop's media controls, the panel's icon and
    // the idle inhibitor come after it.
    // Then the about-page scheme and the handlers.
    builder.service(std::make_unique<shell::OpenerService>());
    builder.service(std::make_unique<update::UpdaterService>());
    builder.service(std::make_unique<shell::DialogService>());
    auto window_state = std::make_unique<state::WindowStateStore>();
    // The mini player keeps its record in the store, which lives as long as the application.
    auto mini_player = std::make_shared<session::MiniPlayer>(*window_state);
    builder.manage(mini_player);
    builder.service(std::move(window_state));
    web::add_deep_link_receiver(builder, launch.arguments);
    if (launch.single_instance_socket) {
        auto guard = std::make_unique<SingleInstanceGuard>(
            *launch.single_instance_socket, launch.arguments, handle_second_launch);
        // Before the toolkit starts: a second launch needs no display.
        guard->claim();
        builder.service(std::move(guard));
    }
    // Read only by the menu bar, which a second launch never builds.
    builder.manage(
        session::StartAtLogin::for_process(std::string(config::product_name), std::string(config::app_identifier)));
    // The desktop's media controls and the panel's icon come after the
    // single-instance guard: a second launch ends before it would offer a
    // second player or icon.
    builder.service(std::make_unique<dock::MediaControls>());
    builder.service(std::make_unique<dock::StatusIcon>());
    builder.service(std::make_unique<dock::IdleInhibitor>());
    builder.service(std::make_unique<session::MiniPlayerService>(mini_player));
    auto recovery = std::make_unique<web::PageRecovery>();
    auto offline_page = recovery->scheme_handler();
    builder.service(std::move(recovery));
    builder.service(std::make_unique<web::NavigationGuard>(
        std::vector<std::string> { std::string(web::offline_scheme), std::string(config::about_page_scheme) }));
    builder.register_uri_scheme(
        std::string(config::about_page_scheme), menu::about_page_handler(std::string(config::build::version)));
    builder.register_uri_scheme(std::string(web::offline_scheme), std::move(offline_page));
    builder.setup(setup);
    builder.on_menu_event(menu::menu_event_handler(std::string(config::build::service_origin)));
    builder.invoke_handler(web::handle_command);
    builder.on_window_event(web::handle_window_event);
    builder.on_page_load(web::handle_page_load);
    builder.on_popup_request(web::handle_popup_request);
    builder.on_download_request(web::handle_download_request);
    builder.notifications(web::notification_origins, web::handle_notification, web::handle_notification_activated);
    return builder;
}

shell::Context create_context(session::WindowStart start)
{
    return create_context([start] { return make_context(config::build_config(), start); });
}

shell::Context create_context(const std::function<shell::Context()>& build)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    ContextJob job { build, std::nullopt, {} };
    pthread_t thread {};
    int error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    if (!job.context)
        fail("the generated application context panicked during creation: " + job.failure);
    return std::move(*job.context);
}

void run(std::unique_ptr<shell::Platform> platform)
{
    // The running instance reads the options of a second launch itself, so
    // the guard hands the arguments over as they came.
    auto arguments = shell::process_arguments();
    auto options = session::read_launch_options(arguments);
    auto builder = make_builder(
        std::move(platform), { std::move(arguments), single_instance_socket_path(config::app_identifier) });
    if (auto ran = builder.run(create_context(options.window)); !ran)
        fail(ran.error().message());
}

}
