/*
 * Leads the application from set-up through the event loop to its exit or restart, and stands
 * between the platform and the services. Events and page calls arrive from the platform and go to
 * the services in list order, and then, where there is one, to the program's own handler. Some
 * questions end at the first service that takes them, while others need the consent of all.
 * Windows and event listeners are kept by label in two maps, each with its own mutex, and neither
 * is held while a service, a handler or a page script is run.
 */
#include "shell/app_core.h"

#include "macos/application_delegate.h"
#include "resources/embedded.h"
#include "shell/bridge_reply.h"
#include "shell/builtin_services.h"
#include "shell/media_formats.h"
#include "shell/page_call_limits.h"
#include "shell/process.h"
#include "shell/window.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <utility>

namespace tessaly::shell {

Result<void> AppCore::run(Context context)
{
    m_context = std::move(context);
    // Read before anything can replace the installed program: an update moves
    // the running executable away, and the link to it then names the old copy.
    auto executable = current_executable();

    if (auto initialized = m_platform->initialize(m_context.package); !initialized)
        return Error("error while running the application: " + initialized.error().message());
    keep_pages_awake_with_app_nap();

    // Before the first page can set a cookie, so that none is lost.
    // The cookie store goes beside the local storage and IndexedDB that the
    // web views keep by themselves, in the program's own folder.
    if (auto folder = m_platform->website_data_folder(); folder && m_context.persistent_website_data) {
        auto data = prepare_website_data(folder);
        for (const auto& warning : data.warnings)
            std::cerr << warning << std::endl;
        m_platform->set_website_data(data);
    }
    // The engine may first have to look through every plugin it has; the
    // window need not wait for that, nor the exit for longer than any task.
    if (m_context.check_media_support) {
        m_tasks.run("media-check", [platform = m_platform.get()](std::stop_token stop) -> Result<void> {
            // The look-up itself cannot be cut short; a program that ends
            // before it began skips it.
            if (stop.stop_requested())
                return {};
            auto present = platform->available_media_elements(media_element_names());
            auto warnings = missing_media_warnings([&](std::string_view name) {
                return std::find(present.begin(), present.end(), name) != present.end();
            });
            for (const auto& warning : warnings)
                std::cerr << warning << std::endl;
            return {};
        });
    }

    // The bridge's built-in services come before the program's own.
    auto builtins = builtin_services();
    // The order also settles names: dispatch() takes the first service that matches, so a built-in
    // one wins over a service of the program with the same name.
    services.insert(
        services.begin(), std::make_move_iterator(builtins.begin()), std::make_move_iterator(builtins.end()));

    // Comes before the loop, and so before on_ready() creates the configured windows; a failure
    // ends the run with the service's name in the error.
    for (auto& service : services) {
        if (auto initialized = service->initialize(handle()); !initialized) {
            return Error("error while running the application: failed to initialise service `"
                + std::string(service->name()) + "`: " + initialized.error().message());
        }
    }

    for (auto& [scheme, handler] : uri_schemes)
        m_platform->register_uri_scheme(scheme, handler);
    // The bridge's script leads the list and the services' scripts follow in service order. The
    // list must be handed over before the loop starts, since on_ready() creates the first
    // configured pages from inside it.
    std::vector<std::string> scripts { std::string(resources::bridge_script()) };
    for (auto& service : services) {
        for (auto& script : service->page_scripts())
            scripts.push_back(std::move(script));
    }
    m_platform->set_page_scripts(std::move(scripts));
    if (notification_handler && notification_origins)
        m_platform->set_notification_origins(notification_origins(m_context));

    m_platform->run([this] { on_ready(); });
    // No task may still be at work while the services take their leave.
    for (const auto& name : m_tasks.stop_and_join(task_stop_limit))
        std::cerr << "task " << name << ": did not stop in time" << std::endl;

    // on_ready() runs inside the loop and cannot return an error through it, so it stores one and
    // quits; here it becomes the result of the run.
    if (m_setup_error)
        return *m_setup_error;

    for (auto& service : services)
        service->exit(handle());

    // Done last, so that the new process is started only after the services have had their exit().
    // The path is the one read at the start, and a failure to read it matters only here.
    if (m_restart_requested) {
        if (!executable)
            return Error("failed to restart: " + executable.error().message());
        if (auto spawned = spawn_detached(executable.value(), process_arguments()); !spawned)
            return Error("failed to restart: " + spawned.error().message());
    }
    return {};
}

void AppCore::keep_pages_awake_with_app_nap()
{
    // The shell's own delegate, to which the program adds its hooks at set-up;
    // installing it names this thread, which runs the loop, the main thread.
    macos::install_application_delegate();
    // The system's part in App Nap: while the process declares an activity
    // that keeps it awake, hidden pages run at full pace.
    m_activity_watch = macos::NSProcessInfo::processInfo()->watchActivities([weak = weak_from_this()] {
        // The watch can outlast the core, so it holds it weakly and does nothing once the core is
        // gone.
        auto core = weak.lock();
        if (!core)
            return;
        bool awake = macos::NSProcessInfo::processInfo()->preventsAppNap();
        if (core->m_platform->is_main_thread()) {
            core->m_platform->set_pages_kept_awake(awake);
            return;
        }
        // Off the main thread the value read here travels with the posted work. The core is looked
        // up a second time there, since it may go while the work waits.
        core->m_platform->post([weak, awake] {
            if (auto alive = weak.lock())
                alive->m_platform->set_pages_kept_awake(awake);
        });
    });
}

// Creates the configured windows before the program's set-up, which can therefore find them by
// label. The first failure ends the loop: later windows are not created and the set-up is skipped.
void AppCore::on_ready()
{
    for (const auto& settings : m_context.windows) {
        if (auto created = create_window(settings); !created) {
            m_setup_error = Error("error while running the application: failed to create window `" + settings.label
                + "`: " + created.error().message());
            m_platform->quit();
            return;
        }
    }
    if (setup) {
        if (auto done = setup(handle()); !done) {
            m_setup_error = Error("Failed to setup app: " + done.error().message());
            m_platform->quit();
        }
    }
}

Result<std::shared_ptr<Window>> AppCore::create_window(const WindowSettings& settings)
{
    // The label is the key of the window map, and emplace() below would keep the old entry and
    // drop the new window for a label in use.
    if (get_window(settings.label))
        return Error("a window with the label `" + settings.label + "` already exists");
    auto with_icon = settings;
    // The larger icons are replaced together with the icon, so a window that brings its own icon
    // never gets the default one at other sizes.
    if (!with_icon.icon) {
        with_icon.icon = m_context.default_window_icon;
        with_icon.larger_icons = m_context.larger_window_icons;
    }
    auto created = m_platform->create_window(with_icon, *this);
    if (!created)
        return created;
    {
        // Locked for the insertion alone: a service told below may look windows up, which takes
        // the same mutex.
        std::lock_guard lock(m_windows_mutex);
        m_windows.emplace(settings.label, created.value());
    }
    for (auto& service : services)
        service->window_created(handle(), *created.value());
    return created;
}

// Answers a page's wish for a new window: nothing refuses it, and settings grant it under a label
// chosen here. Without a handler, pop-ups are refused.
std::optional<WindowSettings> AppCore::popup_requested(Window& opener, const PopupRequest& request)
{
    if (!popup_handler)
        return std::nullopt;
    // The toolkit takes every window.open of one click's handler for the
    // user's own; only the first that opens a window is.
    auto asked = request;
    // If one click's handler asks for two windows, the first request passes as the user's own;
    // once it is granted the action is spent, and the second reaches the handler with user_gesture
    // false.
    asked.user_gesture = request.user_gesture && m_popup_actions.unspent(opener.label(), request.user_action);
    auto settings = popup_handler(handle(), opener, asked);
    if (!settings)
        return std::nullopt;
    // Spent only after the handler has agreed, so a refused pop-up does not use up the click.
    if (request.user_action)
        m_popup_actions.spend(opener.label(), *request.user_action);
    // Replaces any label the handler set. The count only rises, and labels in use are stepped
    // over: with the count at 0 and a window already named "popup-1", the new one becomes
    // "popup-2".
    do {
        settings->label = "popup-" + std::to_string(++m_popups_opened);
    } while (get_window(settings->label));
    return settings;
}

void AppCore::popup_opened(const std::shared_ptr<Window>& window)
{
    // Reachable by label like any window, but services are not told: a
    // pop-up is the page's, so it is neither restored nor recorded.
    std::lock_guard lock(m_windows_mutex);
    m_windows.emplace(window->label(), window);
}

std::optional<DesktopNotification> AppCore::notification_requested(Window& window, const PageNotification& notification)
{
    if (!notification_handler)
        return std::nullopt;
    return notification_handler(handle(), window, notification);
}

void AppCore::notification_activated(Window& window)
{
    // The handler may close the window; this reference keeps it valid until the handler is done.
    auto keep_alive = window.shared_from_this();
    if (notification_activated_handler)
        notification_activated_handler(handle(), window);
}

void AppCore::window_event(Window& window, const WindowEvent& event)
{
    // Keep the window alive while its last event is handled.
    auto keep_alive = window.shared_from_this();
    for (auto& service : services)
        service->window_event(handle(), window, event);
    if (window_handler)
        window_handler(handle(), window, event);
    // Comes after the services and the handler, which can therefore still find the window by its
    // label while they deal with its end.
    if (std::holds_alternative<Destroyed>(event)) {
        forget_listeners(window.label());
        m_popup_actions.forget(window.label());
        std::lock_guard lock(m_windows_mutex);
        auto found = m_windows.find(window.label());
        // Compares the window too and not just the label, so that an entry which holds another
        // window under this label stays.
        if (found != m_windows.end() && found->second.get() == &window)
            m_windows.erase(found);
    }
}

void AppCore::page_load(Window& window, const PageLoad& load)
{
    // A new document starts with no listeners.
    if (load.kind == PageLoad::Kind::Started)
        forget_listeners(window.label());
    for (auto& service : services)
        service->page_load(handle(), window, load);
    if (page_load_handler)
        page_load_handler(handle(), window, load);
}

bool AppCore::page_load_failed(Window& window, const PageLoadFailure& failure)
{
    auto keep_alive = window.shared_from_this();
    // The first service that deals with the failure ends the round; false tells the caller that
    // none did.
    for (auto& service : services) {
        if (service->page_load_failed(handle(), window, failure))
            return true;
    }
    return false;
}

void AppCore::web_process_ended(Window& window, WebProcessEnd end)
{
    auto keep_alive = window.shared_from_this();
    for (auto& service : services)
        service->web_process_ended(handle(), window, end);
}

void AppCore::reload_requested(Window& window)
{
    auto keep_alive = window.shared_from_this();
    // A service that returns true has taken the reload over, and the ones after it are not asked.
    // The plain reload below is for the case that none does.
    for (auto& service : services) {
        if (service->reload_requested(handle(), window))
            return;
    }
    // Fire-and-forget: a window that is going away needs no page.
    (void)window.reload();
}

bool AppCore::navigation_requested(Window& window, const NavigationRequest& request)
{
    auto keep_alive = window.shared_from_this();
    // One refusal is enough and ends the asking; a navigation to which no service objects is
    // allowed.
    return std::all_of(services.begin(), services.end(),
        [&](const auto& service) { return service->navigation_allowed(handle(), window, request); });
}

bool AppCore::download_requested(Window& window, const DownloadRequest& request)
{
    auto keep_alive = window.shared_from_this();
    // Without a handler the answer is no.
    return download_handler && download_handler(handle(), window, request);
}

bool AppCore::script_dialog_requested(Window& window)
{
    auto keep_alive = window.shared_from_this();
    return std::all_of(services.begin(), services.end(),
        [&](const auto& service) { return service->script_dialog_allowed(handle(), window); });
}

void AppCore::script_dialog_closed(Window& window)
{
    auto keep_alive = window.shared_from_this();
    for (auto& service : services)
        service->script_dialog_closed(handle(), window);
}

bool AppCore::pointer_lock_requested(Window& window)
{
    auto keep_alive = window.shared_from_this();
    // The opposite default to navigation: the lock is refused unless at least one service allows
    // it.
    return std::any_of(services.begin(), services.end(),
        [&](const auto& service) { return service->pointer_lock_allowed(handle(), window); });
}

// Turns the page's raw call into an Invoke and passes it to dispatch(). The sizes are checked on
// the text, before parsing, and each early return rejects the call first, so that the page gets an
// answer.
void AppCore::page_call(Window& window, PageCall call)
{
    // Shared by both closures below, so a service that keeps them can still answer after this
    // function has returned.
    auto reply = std::make_shared<BridgeReply>(*m_platform, std::move(call.reply));
    Invoke invoke;
    invoke.command = std::move(call.command);
    invoke.raw_args = std::move(call.raw_args);
    invoke.window_label = window.label();
    invoke.webview_label = window.label();
    invoke.url = std::move(call.url);
    invoke.user_action = call.user_action;
    invoke.resolve = [reply](nlohmann::json value) { reply->resolve(value); };
    invoke.reject = [reply](std::string error) { reply->reject(error); };
    // The page's scripts refuse these first; this holds for a page that got
    // past them. Parsed JSON takes several times its text's memory.
    if (invoke.command.size() > page_call_max_command_bytes) {
        invoke.reject(page_call_command_too_long());
        return;
    }
    // The limit depends on the command, so the name's own length is checked before it. A text of
    // exactly the limit passes.
    if (invoke.raw_args.size() > page_call_argument_limit(invoke.command)) {
        invoke.reject(page_call_arguments_too_large(invoke.command));
        return;
    }
    // parse() throws on malformed text; the exception must not travel on into the platform's
    // callback, so the page gets its message as a refusal.
    try {
        invoke.args = nlohmann::json::parse(invoke.raw_args);
    } catch (const nlohmann::json::exception& error) {
        invoke.reject(std::string("invalid arguments: ") + error.what());
        return;
    }
    // Valid JSON may also be a number or a list. Past this point a handler can count on an object,
    // though it may be an empty one.
    if (!invoke.args.is_object()) {
        invoke.reject("invalid arguments: expected a JSON object");
        return;
    }
    dispatch(invoke);
}

namespace {

// Service operations are addressed as "plugin:<service>|<operation>".
constexpr std::string_view service_prefix = "plugin:";

}

// Routes a call by its name: without the prefix it goes to the program's handler, with it to a
// service, once the access check has allowed it.
void AppCore::dispatch(Invoke& invoke)
{
    std::string_view command = invoke.command;
    if (!command.starts_with(service_prefix)) {
        // False from the handler means that it does not know the command, not that the command
        // failed.
        if (!command_handler || !command_handler(handle(), invoke))
            invoke.reject("Command " + invoke.command + " not found");
        return;
    }
    command.remove_prefix(service_prefix.size());
    // "plugin:store|load" gives the service "store" and the operation "load". Without a bar the
    // whole rest is the service, because substr() accepts npos as a length, and the operation is
    // empty.
    auto bar = command.find('|');
    auto service = command.substr(0, bar);
    auto operation = bar == std::string_view::npos ? std::string_view() : command.substr(bar + 1);

    CallSource source { invoke.window_label, invoke.webview_label, invoke.url };
    AccessDecision decision;
    // With no access control set, service calls are refused, not let through. The check comes
    // before the look-up, so only a call that was allowed can learn that a service is not found.
    if (m_context.access)
        decision = m_context.access->check(service, operation, invoke.command, source);
    else
        decision.refusal = "Command " + invoke.command + " not allowed by ACL";
    if (decision.refusal) {
        invoke.reject(*decision.refusal);
        return;
    }
    invoke.scope = std::move(decision.scope);

    auto found = std::find_if(
        services.begin(), services.end(), [&](const auto& candidate) { return candidate->name() == service; });
    if (found == services.end()) {
        invoke.reject("plugin " + std::string(service) + " not found");
        return;
    }
    // As with the program's handler, false means an unknown operation; after true the answer is
    // the service's task, through the invoke's closures.
    if (!(*found)->handle_call(handle(), operation, invoke))
        invoke.reject("Command " + std::string(operation) + " not found");
}

void AppCore::add_listener(const std::string& event, const std::string& label, std::int64_t id)
{
    std::lock_guard lock(m_listeners_mutex);
    m_listeners[event][label].insert(id);
}

// An unknown event, label or id is ignored. Emptied entries are removed at both levels, because
// emit() takes the mere presence of a label to mean that its page listens.
void AppCore::remove_listener(const std::string& event, const std::string& label, std::int64_t id)
{
    std::lock_guard lock(m_listeners_mutex);
    auto event_entry = m_listeners.find(event);
    if (event_entry == m_listeners.end())
        return;
    auto label_entry = event_entry->second.find(label);
    if (label_entry == event_entry->second.end())
        return;
    label_entry->second.erase(id);
    if (label_entry->second.empty())
        event_entry->second.erase(label_entry);
    if (event_entry->second.empty())
        m_listeners.erase(event_entry);
}

void AppCore::forget_listeners(const std::string& label)
{
    std::lock_guard lock(m_listeners_mutex);
    // erase() returns the entry after the removed one, so the loop moves on by either that or
    // next(); stepping on from an erased iterator would be invalid.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        it->second.erase(label);
        it = it->second.empty() ? m_listeners.erase(it) : std::next(it);
    }
}

// Sends an event to the pages that listen for it, or only to the target's page if one is given.
// The labels are copied under the lock and the scripts run after it, so a listener may be added or
// removed meanwhile.
void AppCore::emit(const std::string& event, const nlohmann::json& payload, const std::string* target)
{
    std::vector<std::string> labels;
    {
        std::lock_guard lock(m_listeners_mutex);
        auto found = m_listeners.find(event);
        if (found == m_listeners.end())
            return;
        for (const auto& [label, ids] : found->second) {
            if (!target || *target == label)
                labels.push_back(label);
        }
    }
    if (labels.empty())
        return;
    // Both values are written as JSON, so quotes in them cannot break the script. Invalid UTF-8 is
    // replaced, where dump() would by default throw.
    auto script = "window.__TESSALY_BRIDGE__.__emit("
        + nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", "
        + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    for (const auto& label : labels) {
        // Fire-and-forget: a page that is gone hears no more events.
        if (auto window = get_window(label))
            (void)window->evaluate_script(script);
    }
}

void AppCore::menu_event(const std::string& item_id)
{
    if (menu_handler)
        menu_handler(handle(), item_id);
}

std::shared_ptr<Window> AppCore::get_window(std::string_view label) const
{
    // The caller gets a share in the window, which therefore stays valid even if its entry is
    // erased once the lock is released.
    std::lock_guard lock(m_windows_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() const
{
    // Returns a copy, so the caller can close windows while walking through it.
    std::lock_guard lock(m_windows_mutex);
    std::vector<std::shared_ptr<Window>> all;
    for (const auto& [label, window] : m_windows)
        all.push_back(window);
    return all;
}

}
