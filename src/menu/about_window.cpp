#include "menu/about_window.h"

#include "shell/error_report.h"
#include "shell/url.h"
#include "shell/window.h"

#include <memory>

namespace tessaly::menu {

bool allow_about_navigation(const shell::AppHandle& app, const std::string& url)
{
    auto parsed = shell::Url::parse(url);
    if (!parsed || (parsed.value().scheme != "https" && parsed.value().scheme != "http"))
        return true;
    shell::report_failure("cannot open " + url + " in the browser", app.open_url(url));
    return false;
}

shell::WindowSettings about_window_settings(const shell::AppHandle& app)
{
    shell::WindowSettings settings;
    settings.label = std::string(about_window_label);
    settings.url = std::string(about_page_address);
    settings.title = "";
    settings.inner_size = { 320, 280 };
    settings.resizable = false;
    settings.minimizable = false;
    settings.maximizable = false;
    settings.closable = true;
    settings.center = true;
    settings.title_bar_style = shell::TitleBarStyle::Overlay;
    settings.hidden_title = true;
    // The window keeps its handler as long as it lives, and the application
    // keeps its windows: a strong handle here would keep both alive for ever.
    settings.navigation_handler = [weak = app.weak()](const std::string& url) {
        // Once the application is gone nothing more is loaded or opened.
        auto alive = weak.lock();
        return alive && allow_about_navigation(*alive, url);
    };
    return settings;
}

void open_about_window(const shell::AppHandle& app)
{
    if (auto open = app.get_window(about_window_label)) {
        // Hiding the application hides the About window too; focus alone
        // would leave it out of sight.
        if (auto visible = open->is_visible(); visible && !visible.value())
            (void)open->show(); // The window exists: a failure means it is going away.
        (void)open->set_focus();
        return;
    }
    shell::report_failure("cannot open the About window", app.create_window(about_window_settings(app)));
}

}
