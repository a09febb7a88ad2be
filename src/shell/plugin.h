#pragma once

// A platform service hosted by the window shell (URL opener, updater, dialogs,
// window-state store, deep links, single-instance guard). Services are
// initialised in the order they were added, before the event loop starts, and
// see every window and run event after that. All hooks run on the main thread.

#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/result.h"

#include <string_view>

namespace tessaly::shell {

class Window;

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;

    // An error ends start-up. A service may also end the process here (the
    // single-instance guard does for a second launch).
    virtual Result<void> initialize(AppHandle) { return {}; }

    // A window and its web view were created.
    virtual void window_created(AppHandle, Window&) { }
    virtual void window_event(AppHandle, Window&, const WindowEvent&) { }
    virtual void page_load(AppHandle, Window&, const PageLoad&) { }

    // The event loop has ended; the windows still exist.
    virtual void exit(AppHandle) { }
};

}
