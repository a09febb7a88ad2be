#include "app/second_launch.h"

#include "config/config.h"
#include "dock/delegate_hooks.h"
#include "session/launch_options.h"
#include "shell/window.h"
#include "web/deep_link.h"

namespace tessaly::app {

void handle_second_launch(shell::AppHandle app, const std::vector<std::string>& launched, const std::string&)
{
    auto options = session::read_launch_options(launched);
    const auto& arguments = options.arguments;
    // A hidden launch (the login autostart entry while the program already
    // runs) leaves the windows as they are, shown or not; a link it carries
    // still reaches the page.
    if (options.window == session::WindowStart::Hidden) {
        if (arguments.size() >= 2)
            web::deliver_deep_link(app, arguments[1]);
        return;
    }

    // A launch with nothing but the program path carries no link. It is how a
    // user gets the window back from the desktop's launcher after closing it,
    // so it reopens the main window as a click on the Dock icon would.
    if (arguments.size() < 2) {
        dock::reopen(app);
        return;
    }

    // A link goes to the page the user is to see: a minimised window comes
    // back for it, a hidden one stays hidden.
    if (auto main = app.get_window(config::main_window_label)) {
        // Fire-and-forget: a window that is going away cannot come back.
        (void)main->unminimize();
        (void)main->set_focus();
    }

    web::deliver_deep_link(app, arguments[1]);
}

}
