#pragma once

// A page's request for a window of its own (script window.open, or a link or
// form aimed at a new named window), as the backend reports it.

#include "shell/geometry.h"
#include "shell/user_action.h"
#include "shell/window_settings.h"

#include <functional>
#include <optional>
#include <string>

namespace tessaly::shell {

class AppHandle;
class Window;

struct PopupRequest {
    // The address the new window is to load.
    std::string url;
    // Whether the request came from a click or key press the user made. The
    // backend reports what the toolkit says, which takes every window.open of
    // one click's handler for the user's own; the handler sees it true only
    // for the first window one action opens.
    bool user_gesture = false;
    // The opener's latest click or key press; nothing before the first.
    std::optional<UserAction> user_action;
};

// Pop-ups share the page scripts of the window that opened them (the toolkit
// gives a pop-up its opener's), so whether a pop-up's document runs them is
// asked in each document as it starts: `script`, made to run in the
// window's own documents (those without an opener) and in a pop-up's only
// while it is of `origin` ("scheme://host[:port]", as location.origin gives
// it). Without an origin, the script unchanged: pop-ups run it everywhere.
std::string gated_for_popups(std::string_view script, const std::optional<std::string>& origin);

// Settings for the new window, or nothing to refuse it. The shell gives the
// window its label; the opener is the window whose page asked.
using PopupHandler = std::function<std::optional<WindowSettings>(AppHandle, Window& opener, const PopupRequest&)>;

}
