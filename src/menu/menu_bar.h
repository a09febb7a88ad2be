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

// The menu bar. `product_name` titles the application menu and its About
// item; `app_name` is the running application's name that Hide and Quit
// carry.
shell::Result<std::shared_ptr<shell::Menu>> build_menu_bar(std::string_view product_name, std::string_view app_name);

// Builds the menu bar and installs it as the application menu, replacing the
// one before. Main thread.
shell::Result<void> install_menu_bar(const shell::AppHandle& app);

}
