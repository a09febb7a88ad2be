#pragma once

// The main window's behaviour: it hides instead of closing, so the page, and
// its playback, keeps running.

#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/window.h"

#include <string>
#include <string_view>

namespace tessaly::web {

// The address the main window opens: the app's.
std::string app_url(shell::AppHandle);

// Whether `url` is on the app's origin (same scheme, host and port); the
// program's own schemes are not.
bool on_app_origin(shell::AppHandle, std::string_view url);

void handle_window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&);

}
