#include "dock/dock_menu.h"

#include <mutex>

namespace tessaly::dock {

namespace {

struct PlaybackState {
    std::mutex mutex;
    DockPlaybackState state;
};

// Created on first use; the initialisation of a function-local static is
// safe against concurrent first use.
PlaybackState& PLAYBACK_STATE()
{
    static PlaybackState instance;
    return instance;
}

}

void update_playback_state(DockPlaybackState state)
{
    auto& stored = PLAYBACK_STATE();
    std::lock_guard lock(stored.mutex);
    stored.state = state;
}

DockPlaybackState playback_state()
{
    auto& stored = PLAYBACK_STATE();
    std::lock_guard lock(stored.mutex);
    return stored.state;
}

}
