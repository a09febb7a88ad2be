#pragma once

// The scripts run in every page on both load notifications of every
// navigation, in every web view.

#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/window.h"

#include <string>
#include <string_view>

namespace tessaly::web {

// "window.__DESKTOP_VERSION__ = " + the version as a JSON string literal + ";".
std::string version_script(std::string_view version);

// Blocks the developer-tool shortcuts and the context menu.
std::string_view hardening_script();

// Sets the version, delivers a pending launch deep link once, and hardens the
// page. Script failures are ignored.
void handle_page_load(shell::AppHandle, shell::Window&, const shell::PageLoad&);

}
