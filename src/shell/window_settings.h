#pragma once

// Everything a window is built from. Settings that only one platform can
// honour (the overlay title bar of macOS, say) are kept here so that each
// backend can apply them or its nearest native equivalent.

#include "shell/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

enum class TitleBarStyle {
    Visible,
    Transparent,
    // The title bar is transparent and the page extends under it.
    Overlay,
};

// Whether the page may start audio and video without a click of its own.
enum class MediaAutoplay {
    // The web view's own rule: sound waits for a user gesture.
    Default,
    Allowed,
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width * height * 4 bytes, row by row, non-premultiplied RGBA.
    std::string pixels;
};

struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size { 800, 600 };
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool zoom_hotkeys_enabled = false;
    bool drag_drop_enabled = true;
    bool allow_link_preview = true;
    bool incognito = false;
    MediaAutoplay autoplay = MediaAutoplay::Default;
    // Without one the window takes the application's default icon.
    std::optional<RgbaImage> icon;
    // The same icon larger, as PNG files, smallest first.
    std::vector<std::string> larger_icons;
    // Asked on the main thread before the web view goes to another address,
    // with the target URL; false keeps the current page. Without one every
    // navigation goes ahead.
    std::function<bool(const std::string& url)> navigation_handler;
    // Pop-ups that this window's pages open get the page scripts and the
    // bridge only while their document is of this origin (as the page's
    // location.origin gives it, "https://host[:port]"); without one they get
    // them on every origin.
    std::optional<std::string> popup_bridge_origin;
    // The window's title follows its page's title once the page has one.
    bool title_follows_page = false;
    // The application menu is drawn in this window, as the menu bar above its
    // page, unless the window has a menu of its own; where the application
    // menu belongs to no window (macOS), nothing changes.
    bool holds_app_menu = false;
    // For a window a page opened: the size to give it, from the size the page
    // asked for (nothing when it named none) and the work area of the screen
    // it opens on. Without one the window keeps inner_size.
    using FitSize = std::function<LogicalSize(std::optional<LogicalSize> requested, LogicalSize screen)>;
    FitSize fit_size;
};

}
