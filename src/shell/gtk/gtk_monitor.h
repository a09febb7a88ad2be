#pragma once

// Monitors as GDK describes them, in the window shell's physical pixels.

#include "shell/geometry.h"

#include <gdk/gdk.h>

namespace tessaly::shell::gtk {

// GDK gives a monitor's geometry in logical pixels; the shell's are physical.
Monitor to_monitor(GdkMonitor*);

}
