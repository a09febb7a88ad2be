#pragma once

// Web notifications of the app's pages on the desktop: only the app's own
// origin may show them, under the program's name and icon, and a click on
// one brings the main window back.

#include "shell/app_handle.h"
#include "shell/context.h"
#include "shell/notification.h"
#include "shell/window.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::web {

// "scheme://host[:port]" of an http or https address (the port only when it
// is not the scheme's default); nothing for any other address.
std::optional<std::string> web_origin(std::string_view url);

// The origin of the main window's address: the one origin allowed to notify.
std::vector<std::string> notification_origins(const shell::Context&);

inline constexpr std::size_t notification_max_title_characters = 256;
inline constexpr std::size_t notification_max_body_characters = 1024;

// What the desktop shows for a page's notification: its title and body as
// plain text (controls dropped, lengths capped); nothing for another origin.
std::optional<shell::DesktopNotification> desktop_notification(const shell::Context&, const shell::PageNotification&);

// The same, within the budgets of NotificationBudgets when the application
// manages them.
std::optional<shell::DesktopNotification> handle_notification(
    shell::AppHandle, shell::Window&, const shell::PageNotification&);

// Brings the main window back as a click on the Dock icon does: shown,
// un-minimised and focused.
void handle_notification_activated(shell::AppHandle, shell::Window&);

}
