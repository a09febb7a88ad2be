/*
 * Turns a playback state and a media report into the plain values that the mini player draws, and
 * a button index into the action to send. Both directions go through dock_item_of_button and the
 * Dock menu's row for the given state, so a button's look and its effect agree as long as the same
 * state is passed.
 */
#include "session/mini_player.h"

#include "dock/dock_menu_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tessaly::session {

namespace {

// The Dock menu item of each button: the button mirrors that item's title,
// sensitivity and action, so the two cannot drift.
constexpr std::array<dock::DockItem, mini_player_button_count> dock_item_of_button { dock::DockItem::Previous,
    dock::DockItem::PlayPause, dock::DockItem::Next };

}

// Fractions of a second are dropped: 7,999,999 gives "0:07". 3,723,000,000 is 3723 seconds, so 1
// hour, 62 % 60 = 2 minutes and 3 seconds, "1:02:03".
std::string clock_text(std::int64_t microseconds)
{
    auto seconds = std::max<std::int64_t>(0, microseconds / 1'000'000);
    auto hours = seconds / 3600;
    auto minutes = (seconds / 60) % 60;
    // Large enough for the greatest input, whose hours take ten digits.
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
            static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
    else
        std::snprintf(
            text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
    return text;
}

shell::MiniPlayerContent mini_player_content(
    dock::DockPlaybackState state, const dock::NowPlaying& playing, std::int64_t position_us, std::string_view app_name)
{
    shell::MiniPlayerContent content;
    content.title = app_name;
    if (playing.metadata) {
        if (!playing.metadata->title.empty())
            content.title = playing.metadata->title;
        content.artist = playing.metadata->artist;
    }

    // Without a reported position the time fields stay at their defaults, whatever `position_us`
    // holds.
    if (playing.position) {
        content.elapsed = clock_text(position_us);
        auto length = playing.position->duration ? dock::mpris_microseconds(*playing.position->duration) : std::nullopt;
        // Keeps the division below from a zero length; the elapsed time is still shown. At 50 of
        // 200 seconds the progress is 0.25, and a position past the end is held at 1.
        if (length && *length > 0) {
            content.length = clock_text(*length);
            content.progress = std::clamp(static_cast<double>(position_us) / static_cast<double>(*length), 0.0, 1.0);
        }
    }

    for (std::size_t i = 0; i < mini_player_button_count; ++i) {
        auto row = dock::dock_menu_row(state, dock_item_of_button[i]);
        content.buttons[i] = { std::string(row.title), row.enabled };
    }
    return content;
}

std::optional<std::string_view> mini_player_action(dock::DockPlaybackState state, std::size_t index)
{
    // Has to come before the table lookup, which does no bounds check of its own.
    if (index >= mini_player_button_count)
        return std::nullopt;
    auto row = dock::dock_menu_row(state, dock_item_of_button[index]);
    if (!row.enabled)
        return std::nullopt;
    return dock::dock_action(row.id);
}

}
