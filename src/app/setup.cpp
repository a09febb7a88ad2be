#include "app/setup.h"

#include "menu/menu_bar.h"

namespace tessaly::app {

shell::Result<void> setup(shell::AppHandle app)
{
    if (auto installed = menu::install_menu_bar(app); !installed)
        return installed.error();
    return {};
}

}
