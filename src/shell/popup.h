#pragma once

// A page's request for a window of its own (script window.open, or a link or
// form aimed at a new named window), as the backend reports it.

#include "shell/geometry.h"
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
    // Whether the request came from a click or key press the user made.
    bool user_gesture = false;
};

// Settings for the new window, or nothing to refuse it. The shell gives the
// window its label; the opener is the window whose page asked.
using PopupHandler = std::function<std::optional<WindowSettings>(AppHandle, Window& opener, const PopupRequest&)>;

}
