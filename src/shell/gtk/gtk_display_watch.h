#pragma once

// Turns the loss of the display (the X server or compositor ending, at logout
// say) into a callback instead of the toolkit's own exit with status 1, so
// that the program can quit the normal way: exit hooks run, status 0.

#include <gdk/gdk.h>

#include <functional>

namespace tessaly::shell::gtk {

// Calls `lost` on the main thread, once, when the display's connection ends.
// Only one display is watched per process; a later call replaces the watch.
void watch_display(GdkDisplay*, std::function<void()> lost);

// Whether the display's connection has ended.
bool display_lost();

}
