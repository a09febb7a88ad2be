#pragma once

// The menu of the application's icon in the desktop panel: the Dock menu's
// table drawn as the panel's entries, then the show and quit items that the
// macOS Dock adds by itself; and what the icon's tooltip says of the page's
// Media Session.

#include "dock/dock_menu_table.h"
#include "dock/now_playing.h"
#include "shell/status_item.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::dock {

// The entries for one state: each Dock menu item with its title, enabled flag
// and check mark (Shuffle and Repeat as toggles), a separator, "Show <app>"
// and "Quit <app>".
std::vector<shell::StatusMenuEntry> status_menu_entries(DockPlaybackState, std::string_view app_name);

// What choosing the entry at `index` does in this state.
struct StatusMenuChoice {
    enum class Kind { Nothing, DockAction, Show, Quit };
    Kind kind = Kind::Nothing;
    // The Dock action's value, for Kind::DockAction.
    std::string_view action;
    bool operator==(const StatusMenuChoice&) const = default;
};
// A separator, a disabled item or an index past the end does nothing, as in
// the Dock menu.
StatusMenuChoice status_menu_choice(DockPlaybackState, std::size_t index);

// The icon's whole content: the menu and a tooltip that names the track and
// its artist when the page says what plays, else the application.
shell::StatusItemContent status_item_content(DockPlaybackState, const NowPlaying&, std::string_view app_name);

}
