#pragma once

// The Dock menu as a table, free of any toolkit: one row per item, in the
// Dock's order, from the playback record. The Dock's NSMenu and the panel's
// menu both draw it; other controls of the player take their enabled flags
// from it.

#include "dock/playback_state.h"

#include <array>
#include <optional>
#include <string_view>

namespace tessaly::dock {

enum class DockItem { PlayPause, Next, Previous, Separator, Shuffle, Repeat };

struct DockMenuRow {
    DockItem id;
    // "Play" or "Pause", "Next", ...; empty for the separator.
    std::string_view title;
    bool enabled;
    // Shuffle and Repeat while on; also when disabled.
    bool checked;
    bool operator==(const DockMenuRow&) const = default;
};

using DockMenuTable = std::array<DockMenuRow, 6>;

DockMenuTable dock_menu_table(DockPlaybackState);

// The row of one item in this state.
DockMenuRow dock_menu_row(DockPlaybackState, DockItem);

// Shuffle and Repeat: modes that show a check mark while on.
bool is_toggle(DockItem);

// The value the page's "dock-media-control" event carries for the item
// ("play_pause", "next", ...); nothing for the separator.
std::optional<std::string_view> dock_action(DockItem);

}
