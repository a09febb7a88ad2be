#pragma once

// The page's report of its player, DockPlaybackStatePayload: an object with the
// four boolean keys "hasTrack", "isPlaying", "shuffleEnabled", "repeatEnabled",
// or an array of four booleans in that order.

#include "dock/dock_menu.h"
#include "shell/result.h"

#include <string_view>

namespace tessaly::web {

// Decodes the value under `key` of the JSON argument object `raw_args`. The
// error is the detail of an argument error: what was wrong with the value.
// Reading the text itself, rather than a parsed object, is what lets a key
// given twice be told apart from a key given once.
shell::Result<dock::DockPlaybackState> decode_playback_payload(
    std::string_view raw_args, std::string_view key, std::string_view command);

}
