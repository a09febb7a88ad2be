#pragma once

// Which URLs a page may have opened in the default browser.

#include "web/notification_budget.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::web {

inline constexpr std::string_view external_url_needs_action = "Opening a URL from this page needs a click or key press";
inline constexpr std::string_view external_url_too_often = "Too many URLs opened from this page; try again in a minute";

// How often pages other than the app's own page in the main window may have
// the browser opened: three times a minute, all of them together (each
// time also for a click or key press of its own).
struct ExternalUrlBudget {
    std::mutex mutex;
    NotificationBudget opened { 3, std::chrono::minutes(1) };
};

// The URL with white space (any Unicode white space) trimmed from both ends,
// when it is an http or https URL: no control character, a scheme of exactly
// "http" or "https" in any letter case before the first "://", and something
// after it. Nothing otherwise.
std::optional<std::string> accept_external_url(std::string_view text);

}
