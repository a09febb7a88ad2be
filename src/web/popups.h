#pragma once

// Windows that pages open for themselves, such as an identity provider's
// sign-in: which requests are honoured and how such a window is set up.

#include "shell/app_handle.h"
#include "shell/popup.h"
#include "shell/window.h"

#include <optional>

namespace tessaly::web {

// The size a pop-up opens with when its page names none.
inline constexpr shell::LogicalSize default_popup_size { 500, 600 };

// Settings for a requested window (without its label), or nothing: only a
// request made while the user acts (a click, a key press) and only for an
// http or https address opens a window.
std::optional<shell::WindowSettings> popup_settings(const shell::PopupRequest&);

// The size asked for (or the default), each side at least 1 and at most the
// screen's work area.
shell::LogicalSize fit_popup_size(std::optional<shell::LogicalSize> requested, shell::LogicalSize screen);

std::optional<shell::WindowSettings> handle_popup_request(
    shell::AppHandle, shell::Window& opener, const shell::PopupRequest&);

}
