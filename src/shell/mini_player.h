#pragma once

// A small native window of the player's own, beside the web views: what the
// core tells the backend to draw, and what the backend hands back when the
// user acts on it. No web view: the backend draws it with the toolkit's own
// widgets.

#include "shell/geometry.h"
#include "shell/window_settings.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace tessaly::shell {

struct MiniPlayerButtonContent {
    std::string label;
    bool enabled = true;
    bool operator==(const MiniPlayerButtonContent&) const = default;
};

struct MiniPlayerContent {
    std::string title;
    std::string artist;
    // A local image file of the cover; without one the window shows its icon.
    std::optional<std::string> cover_file;
    std::string elapsed;
    // Empty when the track's length is not known.
    std::string length;
    // From 0 to 1; nothing when the length is not known.
    std::optional<double> progress;
    // Left to right.
    std::array<MiniPlayerButtonContent, 3> buttons;
    bool keep_on_top = false;
    bool operator==(const MiniPlayerContent&) const = default;
};

struct MiniPlayerIdentity {
    // The window's title, and its role for the window system.
    std::string title;
    std::string role;
    // The window's icon.
    std::optional<RgbaImage> icon;
    // A PNG image to show where the cover goes when there is none.
    std::string placeholder_png;
};

// Where to put the window when it opens: nothing leaves the choice to the
// window system.
struct MiniPlayerPlacement {
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
};

// The core's side. The backend calls it on the main thread.
class MiniPlayerDelegate {
public:
    virtual ~MiniPlayerDelegate() = default;
    // The user pressed the button at `index` of the content last given.
    virtual void press(std::size_t index) = 0;
    // The user clicked the cover or the title.
    virtual void show_main_window() = 0;
    // The user asked the window to keep above others, or not.
    virtual void keep_on_top(bool) = 0;
    // The window's outer position or inner size changed, in physical pixels.
    virtual void placed(PhysicalPosition, PhysicalSize) = 0;
    // The user closed the window; the backend has not destroyed it yet.
    virtual void close_requested() = 0;
};

// The open window; dropping it destroys the window.
class MiniPlayerWindow {
public:
    virtual ~MiniPlayerWindow() = default;
    // Main thread only.
    virtual void update(const MiniPlayerContent&) = 0;
    // Brings the window to the front.
    virtual void present() = 0;
    // Whether the window system lets a window stay above the others.
    virtual bool can_keep_on_top() const = 0;
};

}
