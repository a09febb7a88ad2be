#pragma once

// The application's icon in the desktop panel's status area (a
// StatusNotifierItem on Linux) with a menu of its own: what the core tells the
// backend to show, and what the backend hands back when the user clicks.

#include "shell/window_settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

// One line of the icon's menu.
struct StatusMenuEntry {
    enum class Kind { Action, Toggle, Separator };
    Kind kind = Kind::Action;
    std::string label;
    bool enabled = true;
    // For a toggle: whether its check mark shows.
    bool checked = false;
    bool operator==(const StatusMenuEntry&) const = default;
};

// What the icon shows; the backend follows each new content without waiting
// for the user to open the menu again.
struct StatusItemContent {
    std::vector<StatusMenuEntry> menu;
    std::string tooltip_title;
    std::string tooltip_text;
    bool operator==(const StatusItemContent&) const = default;
};

struct StatusItemIdentity {
    // Stable across runs, such as the application's identifier.
    std::string id;
    // The name the panel shows for the icon.
    std::string title;
    // An icon of the desktop's icon theme, used where the theme has it.
    std::string icon_name;
    // The picture to show otherwise.
    std::optional<RgbaImage> icon;
};

// The core's side. The backend calls it on the main thread.
class StatusItemDelegate {
public:
    virtual ~StatusItemDelegate() = default;
    // The user activated the icon itself (a left click on most panels).
    virtual void activate() = 0;
    // The user chose the menu's entry at `index` in the content last given.
    virtual void choose(std::size_t index) = 0;
};

// The exported icon; dropping it takes the icon off the panel.
class StatusItemExport {
public:
    virtual ~StatusItemExport() = default;
    // Main thread only.
    virtual void update(const StatusItemContent&) = 0;
};

}
