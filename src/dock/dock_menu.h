#pragma once

// What the page last reported about its player, and the Dock menu built from
// it. On Linux the same record feeds the desktop's media controls (MPRIS).

#include "dock/poisoning_lock.h"
#include "macos/appkit.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tessaly::dock {

// The Dock code speaks the Objective-C runtime's and AppKit's vocabulary
// unqualified, as Objective-C code would.
using namespace tessaly::macos;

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

// The selectors of the Dock menu's actions, registered once.
struct DockSelectors {
    SEL dock_menu;
    SEL play_pause;
    SEL next;
    SEL previous;
    SEL toggle_shuffle;
    SEL toggle_repeat;
    SEL reopen;
};
const DockSelectors& dock_selectors();

// The menu for one state, with the items' actions aimed at `target`; the
// caller owns the one reference.
NSMenu* dock_menu_for(DockPlaybackState, id target);

// The delegate's applicationDockMenu: ("@@:@"): the menu for the stored state,
// autoreleased. Main thread only: on any other thread the program stops.
id application_dock_menu(id receiver, SEL, id sender);

// A plain item with its title, enabled flag, action and target set, in that
// order. The caller owns the one reference.
NSMenuItem* make_action_item(id target, std::string_view title, SEL action, BOOL enabled);

}
