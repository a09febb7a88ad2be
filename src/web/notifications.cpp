#include "web/notifications.h"

#include "config/config.h"
#include "dock/delegate_hooks.h"
#include "shell/url.h"
#include "text/display_text.h"
#include "web/notification_budget.h"

#include <algorithm>

namespace tessaly::web {

std::optional<std::string> web_origin(std::string_view text)
{
    auto url = shell::Url::parse(text);
    if (!url || url.value().host.empty() || (url.value().scheme != "http" && url.value().scheme != "https"))
        return std::nullopt;
    const auto& parsed = url.value();
    std::string origin = parsed.scheme + "://" + parsed.host;
    std::uint16_t default_port = parsed.scheme == "https" ? 443 : 80;
    if (parsed.port && *parsed.port != default_port)
        origin += ":" + std::to_string(*parsed.port);
    return origin;
}

std::vector<std::string> notification_origins(const shell::Context& context)
{
    auto main = std::find_if(context.windows.begin(), context.windows.end(),
        [](const auto& window) { return window.label == config::main_window_label; });
    if (main == context.windows.end())
        return {};
    auto origin = web_origin(main->url);
    if (!origin)
        return {};
    return { *origin };
}

std::optional<shell::DesktopNotification> desktop_notification(
    const shell::Context& context, const shell::PageNotification& notification)
{
    // WebKit already refuses other origins; this keeps a page that reached
    // the permission some other way (a pop-up's navigation) off the desktop.
    auto origin = web_origin(notification.url);
    auto allowed = notification_origins(context);
    if (!origin || std::find(allowed.begin(), allowed.end(), *origin) == allowed.end())
        return std::nullopt;
    shell::DesktopNotification shown;
    shown.app_name = context.package.name;
    // The icon is installed under the program's identifier; a build run from
    // its folder has none in the theme and sends the picture itself.
    shown.app_icon = context.package.identifier;
    if (!context.larger_window_icons.empty())
        shown.image_png = context.larger_window_icons.front();
    shown.desktop_entry = context.package.identifier;
    shown.summary = text::display_text(notification.title, { .max_characters = notification_max_title_characters });
    shown.body = text::display_text(
        notification.body, { .max_characters = notification_max_body_characters, .keep_line_breaks = true });
    return shown;
}

std::optional<shell::DesktopNotification> handle_notification(
    shell::AppHandle app, shell::Window&, const shell::PageNotification& notification)
{
    auto shown = desktop_notification(app.context(), notification);
    if (!shown)
        return std::nullopt;
    if (auto budgets = app.state<NotificationBudgets>()) {
        std::lock_guard lock(budgets->mutex);
        auto& budget = notification.replaces_shown ? budgets->replaced : budgets->shown;
        // Beyond the budget a notification is dropped quietly, as without a
        // notification service.
        if (!budget.take(NotificationBudget::Clock::now()))
            return std::nullopt;
    }
    return shown;
}

void handle_notification_activated(shell::AppHandle app, shell::Window&)
{
    // The same as a click on the Dock icon: shown, un-minimised, in front.
    dock::reopen(app);
}

}
