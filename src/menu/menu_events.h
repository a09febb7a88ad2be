#pragma once

// What choosing one of the program's own menu items does. Standard items
// never come here: the window shell carries them out itself.

#include "shell/app_handle.h"
#include "shell/builder.h"

#include <string>
#include <string_view>

namespace tessaly::menu {

// The script that asks the page to show its changelog.
std::string show_changelog_script();

// Acts on the choice of the item `item_id`; unknown identifiers are ignored.
// `service_origin` is the website's address (scheme and host). Returns at
// once and reports nothing: every failure is ignored. Main thread.
void handle_menu_event(const shell::AppHandle& app, const std::string& item_id, std::string_view service_origin);

// The menu-event handler for the builder.
shell::MenuEventHandler menu_event_handler(std::string service_origin);

}
