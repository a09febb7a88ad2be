#pragma once

// A web notification a page shows (new Notification(...)), and what the
// desktop's notification service is to show for it.

#include <functional>
#include <optional>
#include <string>

namespace tessaly::shell {

class AppHandle;
class Window;

struct PageNotification {
    std::string title;
    std::string body;
    // The address of the page that showed it.
    std::string url;
    // It carries the tag of one already on the desktop, which it replaces
    // there instead of adding another.
    bool replaces_shown = false;
};

struct DesktopNotification {
    // The program's name and icon, as the desktop shows them.
    std::string app_name;
    // An icon of the desktop's icon theme, used where the theme has it.
    std::string app_icon;
    // The picture to show otherwise, as a PNG file.
    std::string image_png;
    std::string desktop_entry;
    std::string summary;
    std::string body;
};

// What to show for a page's notification; nothing drops it.
using NotificationHandler
    = std::function<std::optional<DesktopNotification>(AppHandle, Window&, const PageNotification&)>;
// The user clicked a notification that the window's page showed; the backend
// hands the click to the page afterwards.
using NotificationActivatedHandler = std::function<void(AppHandle, Window&)>;

}
