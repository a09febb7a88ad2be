#pragma once

// The mini player's window drawn with GTK widgets: the cover, the title and
// the artist, the time with a progress bar, the three buttons and, on X11,
// "Keep on Top".

#include "shell/mini_player.h"

#include <memory>

namespace tessaly::shell::gtk {

// Main thread only.
std::unique_ptr<MiniPlayerWindow> open_mini_player(
    const MiniPlayerIdentity&, const MiniPlayerPlacement&, const MiniPlayerContent&, MiniPlayerDelegate&);

}
