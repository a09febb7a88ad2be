#include "app/setup.h"

#include "config/build_settings.h"
#include "dock/app_nap.h"
#include "dock/delegate_hooks.h"
#include "menu/menu_bar.h"
#include "update/flows.h"
#include "web/deep_link.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    if (auto installed = menu::install_menu_bar(app); !installed)
        return installed.error();
    dock::install(app);
    update::start_update_timer(app, std::chrono::seconds(config::build::quiet_check_deadline_seconds));
    dock::disable_app_nap();
    web::record_launch_deep_link(app);
    return {};
}

}
