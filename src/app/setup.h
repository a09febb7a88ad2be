#pragma once

#include "shell/app_handle.h"
#include "shell/result.h"

namespace tessaly::app {

// The set-up step: runs once on the main thread when the event loop is ready
// and the main window exists, before its page has reported a load. In this
// order it builds and installs the menu bar, installs the Dock hooks, starts
// the update timer task, keeps the process out of App Nap and records the
// launch deep link. An error is fatal; only the menu bar can fail.
shell::Result<void> setup(shell::AppHandle app);

}
