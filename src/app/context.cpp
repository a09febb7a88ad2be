#include "app/context.h"

#include "web/access_rules.h"
#include "web/notifications.h"

namespace tessaly::app {

shell::Context make_context(const config::Config& config, session::WindowStart start)
{
    shell::Context context;
    context.package
        = { config.identity.product_name, config.identity.version.value_or(""), config.identity.identifier };
    context.windows = { config.main_window };
    if (start == session::WindowStart::Hidden) {
        context.windows.front().visible = false;
        context.windows.front().focused = false;
    }
    // A sign-in site in a pop-up sees nothing of the shell; back on the app's
    // origin the pop-up has what pop-ups have. No page has the empty origin.
    context.windows.front().popup_bridge_origin = web::web_origin(config.app_url).value_or("");
    // Where a menu bar belongs to a window, the application's is the main window's.
    context.windows.front().holds_app_menu = true;
    context.access = web::make_access_rules(config.app_url, { std::string(config::about_page_scheme) });
    context.default_window_icon = config.default_window_icon;
    context.larger_window_icons = config.larger_window_icons;
    context.updater = config.updater;
    context.deep_link = config.deep_link;
    context.persistent_website_data = !config.main_window.incognito;
    context.check_media_support = true;
    return context;
}

}
