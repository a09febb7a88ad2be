#pragma once

#include "shell/gtk/gobject_ptr.h"

#include <gio/gio.h>

namespace tessaly::shell::gtk {

// The desktop session's D-Bus session bus; null when the session has none or
// it cannot be reached. Without an announced address GIO may start a bus of
// its own (X11 autolaunch), which the program must not leave behind, so the
// media controls and notifications connect only to a bus the session already
// has.
GObjectPtr<GDBusConnection> connect_session_bus();

}
