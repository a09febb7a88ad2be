#pragma once

// The application delegate that the window shell installs when it starts: an
// instance of a registered class of its own that already answers the reopen
// message (with YES: let the system reopen as it does by default). The
// program adds its own methods to that class at set-up.

namespace tessaly::macos {

inline constexpr const char* application_delegate_class = "TessalyApplicationDelegate";

// Names the calling thread as the main thread and sets a new delegate on the
// shared application. Called by the window shell on the thread that runs the loop.
void install_application_delegate();

}
