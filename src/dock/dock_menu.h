#pragma once

// The Dock menu as AppKit shows it: the table of dock/dock_menu_table.h drawn
// as an NSMenu whose items send the delegate's action selectors.

#include "dock/dock_menu_table.h"
#include "dock/playback_state.h"
#include "macos/appkit.h"

#include <optional>
#include <string_view>

namespace tessaly::dock {

// The Dock code speaks the Objective-C runtime's and AppKit's vocabulary
// unqualified, as Objective-C code would.
using namespace tessaly::macos;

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

// The action selector of an item; null for the separator.
SEL dock_selector(DockItem);
// The item whose action is this selector; nothing for any other selector.
std::optional<DockItem> dock_item_for(SEL);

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
