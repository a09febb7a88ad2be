#pragma once

// The application's menu bar: the application menu, File, Edit, View, Window
// and Help, with the standard items of each and the program's own items,
// whose choices reach the menu-event handler by their identifiers.

#include "shell/app_handle.h"
#include "shell/menu.h"
#include "shell/result.h"

#include <memory>
#include <string_view>

namespace tessaly::menu {

// Identifiers of the program's own items.
inline constexpr std::string_view about_item = "about";
inline constexpr std::string_view check_for_updates_item = "check_for_updates";
inline constexpr std::string_view whats_new_item = "whats_new";
inline constexpr std::string_view open_website_item = "open_website";
inline constexpr std::string_view mini_player_item = "mini_player";
inline constexpr std::string_view reload_item = "reload";

// The menu bar. `product_name` titles the application menu and its About
// item; `app_name` is the running application's name that Hide and Quit
// carry. `start_at_login` is the application menu's check item "Start at
// Login"; without one the menu gets an unticked item of that name.
shell::Result<std::shared_ptr<shell::Menu>> build_menu_bar(std::string_view product_name, std::string_view app_name,
    std::shared_ptr<shell::MenuItem> start_at_login = nullptr);

// Builds the menu bar and installs it as the application menu, replacing the
// one before; "Start at Login" shows the entry as it is each time the
// application menu opens. Main thread.
shell::Result<void> install_menu_bar(const shell::AppHandle& app);

}
