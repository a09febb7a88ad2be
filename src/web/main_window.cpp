#include "web/main_window.h"

#include "config/config.h"
#include "shell/context.h"
#include "web/access_rules.h"

namespace tessaly::web {

std::string app_url(shell::AppHandle app)
{
    for (const auto& settings : app.context().windows) {
        if (settings.label == config::main_window_label)
            return settings.url;
    }
    return {};
}

bool on_app_origin(shell::AppHandle app, std::string_view url)
{
    return classify_origin(url, app_url(app), {}) == Origin::Local;
}

void handle_window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    const auto* close = std::get_if<shell::CloseRequested>(&event);
    if (!close || window.label() != config::main_window_label)
        return;
    close->prevent_close();
    // A failed hide leaves the window shown; the close stays prevented.
    // Fire-and-forget: a window that is going away is out of sight anyway.
    (void)window.hide();
}

}
