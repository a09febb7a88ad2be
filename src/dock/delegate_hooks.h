#pragma once

// The methods the program adds to the application delegate's class at set-up:
// the Dock menu, its items' actions, and the reopen hook. The actions run a
// script in the main window's page that dispatches "dock-media-control".

#include "macos/objc_runtime.h"
#include "shell/app_handle.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::dock {

// The Dock code speaks the Objective-C runtime's and AppKit's vocabulary
// unqualified, as Objective-C code would.
using namespace tessaly::macos;

// Keeps the first application handle for the delegate's methods, then adds
// the Dock menu and its actions to the delegate's class where it does not
// answer them yet and sets the reopen hook whatever it had. Off the main
// thread, or without a delegate, it only keeps the handle.
void install(shell::AppHandle app);

// The handle install() kept; nothing before it ran.
std::optional<shell::AppHandle> APP_HANDLE();

// The action value that the Dock menu's item with this action selector sends
// to the page; nothing for a selector of no Dock item.
std::optional<std::string_view> dock_action_for(SEL action);

// The script that tells the page of a media-control action.
std::string dock_action_script(std::string_view action);
// Hands the script to the main window's page; not awaited, failures ignored.
void send_dock_action(const shell::AppHandle& app, std::string_view action);
// Through the kept handle; nothing when install() has not run.
void emit_action(std::string_view action);

// The action method ("v@:@") of every Dock item: the selector it was sent
// names the item.
void dock_item_action(id, SEL, id);

// Brings the main window back: shows it, un-minimises it, then focuses it.
// What a reopen of the running application does; safe from any thread.
void reopen(const shell::AppHandle& app);

// The delegate's applicationShouldHandleReopen:hasVisibleWindows: ("B@:@B"):
// reopen() through the kept handle; always NO, so the system does nothing more.
BOOL application_should_handle_reopen(id, SEL, id, BOOL);

}
