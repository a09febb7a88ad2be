#pragma once

// The About window: a small fixed window whose web view shows the About
// page that the program serves itself.

#include "shell/app_handle.h"
#include "shell/window_settings.h"

#include <string>
#include <string_view>

namespace tessaly::menu {

inline constexpr std::string_view about_window_label = "about";
inline constexpr std::string_view about_page_address = "about-page://index";

// Web addresses go to the default browser and the window stays on its page;
// anything else (the page's own scheme among them) loads. Returns whether the
// web view may go to `url`.
bool allow_about_navigation(const shell::AppHandle& app, const std::string& url);

// The window's settings, with its navigation handler.
shell::WindowSettings about_window_settings(const shell::AppHandle& app);

// Opens the About window, or only focuses it when it is already open. A
// failure to create it is ignored. Main thread.
void open_about_window(const shell::AppHandle& app);

}
