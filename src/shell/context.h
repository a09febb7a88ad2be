#pragma once

// The application context: the configuration in the form the window shell
// takes it. Built once before the event loop starts, read-only afterwards.

#include "shell/access.h"
#include "shell/platform.h"
#include "shell/service_settings.h"
#include "shell/window_settings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

struct Context {
    PackageInfo package;
    // Every window to create when the event loop is ready, in order.
    std::vector<WindowSettings> windows;
    std::optional<RgbaImage> default_window_icon;
    // The same icon larger, as PNG files, smallest first: for where the
    // desktop shows it big (a window switcher, a scale of 2).
    std::vector<std::string> larger_window_icons;
    UpdaterSettings updater;
    DeepLinkSettings deep_link;
    // The rules for service operations; without any, every operation is refused.
    std::shared_ptr<const AccessControl> access;
    // Whether sites keep their data, cookies included, across runs.
    bool persistent_website_data = false;
    // Whether to tell the user, on standard error, which media formats the
    // installed engine cannot play.
    bool check_media_support = false;
};

}
