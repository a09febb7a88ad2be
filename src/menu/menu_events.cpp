#include "menu/menu_events.h"

#include "config/config.h"
#include "menu/about_window.h"
#include "menu/menu_bar.h"
#include "session/mini_player_service.h"
#include "session/start_at_login.h"
#include "shell/dom_event_script.h"
#include "shell/error_report.h"
#include "shell/window.h"
#include "update/flows.h"

namespace tessaly::menu {

std::string show_changelog_script()
{
    return shell::event_script("show-changelog");
}

void handle_menu_event(const shell::AppHandle& app, const std::string& item_id, std::string_view service_origin)
{
    if (item_id == about_item) {
        open_about_window(app);
    } else if (item_id == check_for_updates_item) {
        // Runs as a task of its own; a second choice starts a second check.
        update::check_for_updates(app);
    } else if (item_id == whats_new_item) {
        // The page shows the changelog itself, also while its window is
        // hidden, so the window is left as it is.
        // Fire-and-forget: a page that is gone has no changelog to show.
        if (auto main = app.get_window(config::main_window_label))
            (void)main->evaluate_script(show_changelog_script());
    } else if (item_id == reload_item) {
        if (auto main = app.get_window(config::main_window_label))
            app.reload_page(*main);
    } else if (item_id == open_website_item) {
        shell::report_failure("cannot open the website", app.open_url(std::string(service_origin)));
    } else if (item_id == session::start_at_login_item) {
        if (auto start_at_login = app.state<session::StartAtLogin>())
            start_at_login->toggle(app);
    } else if (item_id == mini_player_item) {
        session::toggle_mini_player(app);
    }
}

shell::MenuEventHandler menu_event_handler(std::string service_origin)
{
    return [service_origin = std::move(service_origin)](
               shell::AppHandle app, const std::string& item_id) { handle_menu_event(app, item_id, service_origin); };
}

}
