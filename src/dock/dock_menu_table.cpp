/*
 * Derives the menu's rows from the playback record alone and keeps no state, so each caller gets
 * its own copy and equal records give equal rows.
 */
#include "dock/dock_menu_table.h"

namespace tessaly::dock {

DockMenuTable dock_menu_table(DockPlaybackState state)
{
    // Play/Pause stays enabled without a track, and the check marks do not depend on one: with
    // is_playing and shuffle_enabled set but has_track false, the rows hold an enabled "Pause" and
    // a disabled but checked "Shuffle".
    return { {
        { DockItem::PlayPause, state.is_playing ? "Pause" : "Play", true, false },
        { DockItem::Next, "Next", state.has_track, false },
        { DockItem::Previous, "Previous", state.has_track, false },
        { DockItem::Separator, {}, true, false },
        { DockItem::Shuffle, "Shuffle", state.has_track, state.shuffle_enabled },
        { DockItem::Repeat, "Repeat", state.has_track, state.repeat_enabled },
    } };
}

DockMenuRow dock_menu_row(DockPlaybackState state, DockItem item)
{
    for (const auto& row : dock_menu_table(state)) {
        if (row.id == item)
            return row;
    }
    // Reached only for a value that has no row in the table.
    return { item, {}, false, false };
}

bool is_toggle(DockItem item)
{
    return item == DockItem::Shuffle || item == DockItem::Repeat;
}

std::optional<std::string_view> dock_action(DockItem item)
{
    switch (item) {
    case DockItem::PlayPause:
        return "play_pause";
    case DockItem::Next:
        return "next";
    case DockItem::Previous:
        return "previous";
    case DockItem::Shuffle:
        return "toggle_shuffle";
    case DockItem::Repeat:
        return "toggle_repeat";
    case DockItem::Separator:
        break;
    }
    return std::nullopt;
}

}
