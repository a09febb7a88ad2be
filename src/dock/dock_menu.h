#pragma once

// What the page last reported about its player, for the Dock menu and its
// Linux face.

namespace tessaly::dock {

struct DockPlaybackState {
    bool has_track = false;
    bool is_playing = false;
    bool shuffle_enabled = false;
    bool repeat_enabled = false;
    bool operator==(const DockPlaybackState&) const = default;
};

// Replaces the stored state as a whole. Safe from any thread.
void update_playback_state(DockPlaybackState);

// A copy of the stored state; the defaults until the page first reports.
// Safe from any thread.
DockPlaybackState playback_state();

}
