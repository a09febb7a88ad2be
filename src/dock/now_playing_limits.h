#pragma once

// What of a page's Media Session report the desktop gets: texts a panel can
// show, numbers MPRIS can carry, and no more entries than a player has.

#include "dock/now_playing.h"

#include <cstddef>

namespace tessaly::dock {

// Characters of a title, artist or album.
inline constexpr std::size_t now_playing_max_characters = 1024;
// Artwork images looked at, and the longest address kept; a longer one is
// left out rather than cut into another address.
inline constexpr std::size_t now_playing_max_artwork = 16;
inline constexpr std::size_t now_playing_max_address_bytes = 2048;
// A Media Session has a dozen actions; their names are short.
inline constexpr std::size_t now_playing_max_actions = 16;
inline constexpr std::size_t now_playing_max_action_characters = 32;

// The report within those limits: texts made valid and cut on a character
// boundary, control characters dropped; a duration MPRIS cannot carry is
// left out (a stream without an end), a position it cannot carry drops the
// position state.
NowPlaying bounded(NowPlaying);

}
