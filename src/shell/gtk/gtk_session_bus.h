#pragma once

namespace tessaly::shell::gtk {

// Whether the desktop session has a D-Bus session bus. Without an address
// GIO may start a bus of its own (X11 autolaunch), which the program must not
// leave behind, so the media controls and notifications connect only to a bus
// the session already has.
bool session_bus_announced();

}
