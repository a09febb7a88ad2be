#pragma once

// The rules of the Dock's Linux face, the desktop's media controls (MPRIS):
// what the desktop reads from the playback state, which Dock action each of
// its commands and writes sends, and which properties a report changes.

#include "dock/dock_menu.h"
#include "shell/media_player.h"
#include "shell/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::dock {

shell::MediaPlayerStatus media_player_status(DockPlaybackState);

// The D-Bus names of the properties whose values differ, in a fixed order.
std::vector<std::string> changed_properties(
    const shell::MediaPlayerStatus& before, const shell::MediaPlayerStatus& after);

// The position to announce as a seek (MPRIS Seeked): where the track is now,
// when it is more than a second away from `expected_us`, where the desktop
// believes it is from what it was last told. Only within the track the
// desktop was told of; a new track brings its own position.
std::optional<std::int64_t> seeked_position(
    const shell::MediaPlayerStatus& announced, std::int64_t expected_us, const shell::MediaPlayerStatus& now);

// The action a command sends to the page, as the Dock menu's item would;
// nothing when the command would change nothing or its item is disabled.
// Raise and Quit send none.
std::optional<std::string_view> action_for_command(shell::MediaPlayerCommand, DockPlaybackState);

// The action a write of Shuffle or LoopStatus sends: a toggle, only when the
// write changes the state and there is a track (the Dock's toggles are
// disabled without one). A loop status other than "None", "Track" or
// "Playlist" is an error.
std::optional<std::string_view> action_for_shuffle(bool shuffle, DockPlaybackState);
shell::Result<std::optional<std::string_view>> action_for_loop_status(std::string_view, DockPlaybackState);

}
