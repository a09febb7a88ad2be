#pragma once

// A platform service hosted by the window shell (URL opener, updater, dialogs,
// window-state store, deep links, single-instance guard). Services are
// initialised in the order they were added, before the event loop starts, and
// see every window and run event after that. All hooks run on the main thread.

#include "shell/app_handle.h"
#include "shell/command.h"
#include "shell/events.h"
#include "shell/navigation.h"
#include "shell/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell {

class Window;

class Service {
public:
    virtual ~Service() = default;

    virtual std::string_view name() const = 0;

    // An error ends start-up. A service may also end the process here (the
    // single-instance guard does for a second launch).
    virtual Result<void> initialize(AppHandle) { return {}; }

    // A window and its web view were created.
    virtual void window_created(AppHandle, Window&) { }
    virtual void window_event(AppHandle, Window&, const WindowEvent&) { }
    virtual void page_load(AppHandle, Window&, const PageLoad&) { }
    // A top-level load failed; true when the service shows a page of its own
    // for it (the first service that does wins).
    virtual bool page_load_failed(AppHandle, Window&, const PageLoadFailure&) { return false; }
    virtual void web_process_ended(AppHandle, Window&, WebProcessEnd) { }
    // The user asked to reload the window's page; true when the service took it.
    virtual bool reload_requested(AppHandle, Window&) { return false; }
    // The web view is about to navigate; false from any service keeps the
    // page it shows.
    virtual bool navigation_allowed(AppHandle, Window&, const NavigationRequest&) { return true; }
    // A page asks to show alert(); false from any service returns it at
    // once without showing it.
    virtual bool script_dialog_allowed(AppHandle, Window&) { return true; }
    virtual void script_dialog_closed(AppHandle, Window&) { }
    // A page asks to lock the pointer; granted when a service grants it.
    virtual bool pointer_lock_allowed(AppHandle, Window&) { return false; }

    // The event loop has ended; the windows still exist.
    virtual void exit(AppHandle) { }

    // Scripts the service needs in every top-level page, run in the page's
    // own script world when each document starts, after the bridge's.
    virtual std::vector<std::string> page_scripts() const { return {}; }

    // An operation a page called, after the access check. Answers through the
    // invoke's resolve or reject, now or later; returns false when the service
    // has no such operation.
    virtual bool handle_call(AppHandle, std::string_view /*operation*/, Invoke&) { return false; }
};

}
