#pragma once

// The page's report of its Media Session, the argument "nowPlaying" of the
// command sync_now_playing (docs/page-interface.md):
//
//   { "metadata": null | { "title": string, "artist": string, "album": string,
//                          "artwork": [ { "src": string, "sizes"?: string, "type"?: string } ] },
//     "playbackState": "none" | "paused" | "playing",
//     "position": null | { "duration": number >= 0 | null, "position": number >= 0,
//                          "playbackRate": number },
//     "actions": [ string ] }

#include "dock/now_playing.h"
#include "shell/result.h"

#include <nlohmann/json.hpp>

namespace tessaly::web {

inline constexpr std::string_view sync_now_playing_command = "sync_now_playing";
inline constexpr std::string_view now_playing_key = "nowPlaying";

// The report within the limits of dock::bounded. The error is the detail of
// an argument error: what was wrong with the value.
shell::Result<dock::NowPlaying> decode_now_playing(const nlohmann::json&);

}
