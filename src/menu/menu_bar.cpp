/*
 * Assembles the menu bar and hands it to the application. build_menu_bar makes the items, collects
 * one Result per submenu and only then appends them to the bar, so a refused insertion comes back
 * as the error and no partly filled bar is handed out. install_menu_bar supplies the names and the
 * login item, and ties a refresh to the opening of the first menu, so it relies on the application
 * menu being appended first.
 */
#include "menu/menu_bar.h"

#include "config/config.h"
#include "session/start_at_login.h"
#include "shell/context.h"

#include <string>
#include <utility>
#include <vector>

namespace tessaly::menu {

namespace {

using shell::Menu;
using shell::MenuItem;
using shell::Result;
using shell::StandardItem;
using Items = std::vector<std::shared_ptr<MenuItem>>;

// Returns a view into `text`, not a copy, so the result is valid only as long as the characters
// behind it. Text that is empty or all white space gives an empty view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view white_space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(white_space);
    // Both positions are inclusive, hence the + 1: " Tessaly\n" has first 1 and last 7, which
    // leaves seven characters.
    return text.substr(first, last - first + 1);
}

std::shared_ptr<MenuItem> own_item(std::string_view id, std::string label)
{
    return MenuItem::normal(std::string(id), std::move(label));
}

// A titled submenu filled through the model's checked insertion, so that a
// refusal there ends the build with its error.
Result<std::shared_ptr<MenuItem>> submenu(std::string title, Items items)
{
    auto menu = MenuItem::submenu(std::move(title));
    TRY_VOID(menu->submenu()->append(std::move(items)));
    return menu;
}

}

Result<std::shared_ptr<Menu>> build_menu_bar(
    std::string_view product_name, std::string_view app_name, std::shared_ptr<MenuItem> start_at_login)
{
    auto standard = [app_name](StandardItem kind) { return MenuItem::standard(kind, app_name); };
    auto separator = [] { return MenuItem::separator(); };

    auto check_for_updates = own_item(check_for_updates_item, "Check for Updates...");
    auto whats_new = own_item(whats_new_item, "Changelog");
    auto about = own_item(about_item, "About " + std::string(product_name));
    // The fallback carries the same identifier that handle_menu_event compares with, so choosing
    // it still reaches the start-at-login branch.
    if (!start_at_login)
        start_at_login = MenuItem::check(std::string(session::start_at_login_item), "Start at Login");
    shell::ItemOptions mini_player_options;
    mini_player_options.accelerator = shell::Accelerator { .command = true, .shift = true, .key = "M" };
    auto mini_player = MenuItem::normal(std::string(mini_player_item), "Mini Player", mini_player_options);

    // Kept in the order the menus appear, left to right; moving the product menu from the front
    // would break the lookup in install_menu_bar.
    std::vector<Result<std::shared_ptr<MenuItem>>> built;
    built.push_back(submenu(std::string(product_name),
        { about, check_for_updates, start_at_login, separator(), standard(StandardItem::Services), separator(),
            standard(StandardItem::Hide), standard(StandardItem::HideOthers), standard(StandardItem::ShowAll),
            separator(), standard(StandardItem::Quit) }));
    built.push_back(submenu("File", { standard(StandardItem::CloseWindow) }));
    built.push_back(submenu("Edit",
        { standard(StandardItem::Undo), standard(StandardItem::Redo), separator(), standard(StandardItem::Cut),
            standard(StandardItem::Copy), standard(StandardItem::Paste), standard(StandardItem::SelectAll) }));
    // Whatever the main window shows, this brings the service back.
    shell::ItemOptions reload_options;
    reload_options.accelerator = shell::Accelerator::parse("CmdOrCtrl+R").value();
    auto reload = MenuItem::normal(std::string(reload_item), "Reload", reload_options);
    built.push_back(submenu("View", { reload, standard(StandardItem::Fullscreen) }));
    built.push_back(submenu("Window", { standard(StandardItem::Minimize), separator(), mini_player }));
    auto open_website = own_item(open_website_item, "Open Website...");
    built.push_back(submenu("Help", { whats_new, open_website }));

    auto bar = Menu::create();
    // The first failed submenu in menu order decides the error, and the bar filled so far is
    // dropped on return.
    for (auto& menu : built) {
        if (!menu)
            return menu.error();
        TRY_VOID(bar->append({ menu.value() }));
    }
    return bar;
}

Result<void> install_menu_bar(const shell::AppHandle& app)
{
    auto start_at_login = app.state<session::StartAtLogin>();
    TRY(auto bar,
        build_menu_bar(config::product_name, trimmed(app.context().package.name),
            start_at_login ? start_at_login->make_menu_item() : nullptr));
    if (start_at_login) {
        // The first menu is the application menu, which holds the item.
        auto application_menu = bar->items().front()->submenu();
        // Held weakly so that the menu's handler does not keep the login state alive; lock() holds
        // it just for one refresh.
        std::weak_ptr<session::StartAtLogin> weak = start_at_login;
        application_menu->set_opening_handler([weak] {
            if (auto alive = weak.lock())
                alive->refresh();
        });
    }
    // Installed after the handler is set, so that the first opening already refreshes the item.
    return app.set_app_menu(bar);
}

}
