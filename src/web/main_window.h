#pragma once

// The main window's behaviour: it hides instead of closing, so the page, and
// its playback, keeps running.

#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/window.h"

namespace tessaly::web {

void handle_window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&);

}
