#include "web/main_window.h"

#include "config/config.h"

namespace tessaly::web {

void handle_window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    const auto* close = std::get_if<shell::CloseRequested>(&event);
    if (!close || window.label() != config::main_window_label)
        return;
    close->prevent_close();
    // A failed hide leaves the window shown; the close stays prevented.
    (void)window.hide();
}

}
