#pragma once

// Start at login for a program in a sandbox: the desktop's Background portal
// (org.freedesktop.portal.Background.RequestBackground with "autostart").

#include "shell/platform.h"

#include <functional>

namespace tessaly::shell::gtk {

// Main thread only; `done` runs on the main thread, once.
void request_autostart(const AutostartRequest&, std::function<void(Result<bool>)> done);

}
