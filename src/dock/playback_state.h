#pragma once

// What the page last reported about its player. The Dock menu, the panel's
// menu and the desktop's media controls (MPRIS) are all drawn from it.

#include "dock/poisoning_lock.h"

#include <functional>
#include <memory>

namespace tessaly::dock {

struct DockPlaybackState {
    bool has_track = false;
    bool is_playing = false;
    bool shuffle_enabled = false;
    bool repeat_enabled = false;
    bool operator==(const DockPlaybackState&) const = default;
};

// The record behind its lock. A lock poisoned by a failed holder reads as the
// defaults and refuses writes. Safe from any thread.
class PlaybackStateStore {
public:
    DockPlaybackState snapshot();
    // Answers whether the record was replaced.
    bool replace(DockPlaybackState);
    PoisoningLock<DockPlaybackState>& lock() { return m_state; }

private:
    PoisoningLock<DockPlaybackState> m_state;
};

// The process-wide record, created with the defaults on first use.
PlaybackStateStore& PLAYBACK_STATE();

// Replaces the stored state as a whole, then tells the watchers of
// watch_playback_state(). Safe from any thread.
void update_playback_state(DockPlaybackState);

// A copy of the stored state; the defaults until the page first reports.
// Safe from any thread.
DockPlaybackState playback_state();

// Calls `changed` with each report stored from now on, on the reporting thread,
// until the returned watch is dropped. For the desktop's media controls, which
// must announce changes; the Dock menu reads the record when it opens.
using PlaybackWatch = std::shared_ptr<void>;
[[nodiscard]] PlaybackWatch watch_playback_state(std::function<void(DockPlaybackState)> changed);

}
