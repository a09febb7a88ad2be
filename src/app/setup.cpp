#include "app/setup.h"

#include "app/deep_link.h"
#include "menu/menu_bar.h"
#include "update/flows.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    if (auto installed = menu::install_menu_bar(app); !installed)
        return installed.error();
    update::start_update_timer(app);
    record_launch_deep_link(app);
    return {};
}

}
