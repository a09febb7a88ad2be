/*
 * Decides whether a page's request for a window is honoured and builds the settings for it. A
 * refused request yields nothing at either level; an accepted one gets its address, title and
 * sizing first, then the app's icons.
 */
#include "web/popups.h"

#include "shell/context.h"
#include "shell/url.h"

#include <algorithm>

namespace tessaly::web {

namespace {

bool popup_address_allowed(const std::string& address)
{
    auto url = shell::Url::parse(address);
    if (!url)
        return false;
    return (url.value().scheme == "http" || url.value().scheme == "https") && !url.value().host.empty();
}

double fit_popup_side(std::optional<double> requested, double fallback, double screen)
{
    // Zero, negative and NaN sizes fail the comparison and take the fallback.
    double side = requested && *requested > 0 ? *requested : fallback;
    // A screen side below 1 sets no cap. Otherwise 900 asked on an 800 screen gives 800, and 0.5
    // is raised to 1 below.
    if (screen >= 1)
        side = std::min(side, screen);
    return std::max(side, 1.0);
}

}

shell::LogicalSize fit_popup_size(std::optional<shell::LogicalSize> requested, shell::LogicalSize screen)
{
    std::optional<double> width;
    std::optional<double> height;
    if (requested) {
        width = requested->width;
        height = requested->height;
    }
    // Each side is settled separately: a request of 0 by 400 on a large screen becomes 500 by 400.
    return { fit_popup_side(width, default_popup_size.width, screen.width),
        fit_popup_side(height, default_popup_size.height, screen.height) };
}

std::optional<shell::WindowSettings> popup_settings(const shell::PopupRequest& request)
{
    // Without a user action a page could open windows at will; WebKit's own
    // blocking would only be bypassed by opening one here.
    if (!request.user_gesture || !popup_address_allowed(request.url))
        return std::nullopt;
    shell::WindowSettings settings;
    settings.url = request.url;
    // The address serves as the title at first, with title_follows_page set beside it.
    settings.title = request.url;
    settings.title_follows_page = true;
    settings.inner_size = default_popup_size;
    settings.center = true;
    settings.fit_size = fit_popup_size;
    return settings;
}

std::optional<shell::WindowSettings> handle_popup_request(
    shell::AppHandle app, shell::Window&, const shell::PopupRequest& request)
{
    auto settings = popup_settings(request);
    if (!settings)
        return settings;
    settings->icon = app.context().default_window_icon;
    settings->larger_icons = app.context().larger_window_icons;
    return settings;
}

}
