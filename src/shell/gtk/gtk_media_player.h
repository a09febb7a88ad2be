#pragma once

// The application as an MPRIS2 media player on the session bus (GDBus).

#include "shell/media_player.h"

#include <memory>

namespace tessaly::shell::gtk {

// Nothing when there is no session bus to reach.
std::unique_ptr<MediaPlayerExport> export_media_player(const MediaPlayerIdentity&, MediaPlayerDelegate&);

}
