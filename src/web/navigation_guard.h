#pragma once

// Keeps the main window on pages that lead somewhere. Its web view may not go
// to addresses that show nothing of the service and no way back: internal
// pages (about:), a page's own blobs, view-source: and schemes the web view
// cannot show (smb:, mailto:); such a navigation is refused and the page
// stays. A page that repeats alert() cannot shut the user out: an alert
// within a second of the last one is returned at once, unseen. Pointer lock
// is for the app's own page in the main window only.

#include "shell/service.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::web {

// Whether the main window may make the navigation; `own_schemes` are the
// program's (its offline page). Before the request, frames cannot be told
// from the top document, so the addresses frames use (about:blank,
// about:srcdoc, blob:, data:) pass; once the top document's answer is in,
// only http, https and the program's own schemes do.
bool main_window_may_go(const shell::NavigationRequest&, const std::vector<std::string>& own_schemes);

// One window's alerts: the next one shows only a second after the last one
// was closed or returned unseen.
class AlertPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds gap { 1 };

    // Whether an alert asked for at `now` may show; one that may not counts
    // as the last.
    bool may_show(Clock::time_point now);
    void closed(Clock::time_point now);

private:
    std::optional<Clock::time_point> m_last;
};

class NavigationGuard final : public shell::Service {
public:
    using Clock = AlertPacer::Clock;

    explicit NavigationGuard(std::vector<std::string> own_schemes, std::function<Clock::time_point()> now = Clock::now);

    std::string_view name() const override { return "navigation-guard"; }
    bool navigation_allowed(shell::AppHandle, shell::Window&, const shell::NavigationRequest&) override;
    bool script_dialog_allowed(shell::AppHandle, shell::Window&) override;
    void script_dialog_closed(shell::AppHandle, shell::Window&) override;
    bool pointer_lock_allowed(shell::AppHandle, shell::Window&) override;
    void window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&) override;

private:
    std::vector<std::string> m_own_schemes;
    std::function<Clock::time_point()> m_now;
    std::map<std::string, AlertPacer, std::less<>> m_alerts;
};

}
