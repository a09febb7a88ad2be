#include "app/setup.h"

#include "config/build_settings.h"
#include "config/config.h"
#include "dock/app_nap.h"
#include "dock/delegate_hooks.h"
#include "menu/menu_bar.h"
#include "shell/context.h"
#include "shell/paths.h"
#include "shell/private_folder.h"
#include "update/flows.h"
#include "web/deep_link.h"

#include <iostream>

namespace tessaly::app {

namespace {

// The web views' cache holds what the user listened to and looked at; the
// data folder is closed where the cookie store is prepared.
void close_cache_folder(shell::AppHandle app)
{
    auto folder = shell::paths::resolve_directory(shell::paths::BaseDirectory::AppCache,
        shell::paths::DirectorySources::from_process(app.context().package.identifier));
    if (!folder)
        return;
    if (auto closed = shell::make_private_folder(folder.value()); !closed)
        std::cerr << "Tessaly: " << closed.error().message() << std::endl;
}

}

shell::Result<void> setup(shell::AppHandle app)
{
    TRY_VOID(menu::install_menu_bar(app));
    dock::install(app);
    update::start_update_timer(
        app, std::string(config::main_window_label), std::chrono::seconds(config::build::quiet_check_deadline_seconds));
    dock::disable_app_nap();
    web::record_launch_deep_link(app);
    close_cache_folder(app);
    return {};
}

}
