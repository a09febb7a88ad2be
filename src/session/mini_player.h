#pragma once

// What the mini player shows for a playback state and a Media Session report:
// the track, the time, and three buttons that mirror the Dock menu's items
// (sensitive exactly when those are, doing what they do). Free of any toolkit;
// the backend draws the content.

#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "shell/mini_player.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::session {

inline constexpr std::string_view mini_player_title = "Tessaly Mini Player";
// The mini player's label: its window role and its record in the window-state file.
inline constexpr std::string_view mini_player_label = "mini-player";

// The buttons, left to right.
enum class MiniPlayerControl : std::size_t { Previous, PlayPause, Next };
inline constexpr std::size_t mini_player_button_count = 3;

// The content for one moment: the title the page gives (the application's
// name when it gives none) and the artist, the position (`position_us`, as
// derived from the last report) and the length, and the buttons.
shell::MiniPlayerContent mini_player_content(
    dock::DockPlaybackState, const dock::NowPlaying&, std::int64_t position_us, std::string_view app_name);

// The Dock action that the button at `index` sends in this state; nothing
// for a button that is not sensitive or an index past the last.
std::optional<std::string_view> mini_player_action(dock::DockPlaybackState, std::size_t index);

// A time as players show it: "0:07", "3:25", "1:02:03". Negative times count as zero.
std::string clock_text(std::int64_t microseconds);

}
