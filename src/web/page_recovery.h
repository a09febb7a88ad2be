#pragma once

// Keeps the main window usable when its page cannot be shown: a top-level load
// of the service that fails for a network reason, or for an unverifiable
// certificate, shows the program's own offline page, which retries by itself
// (network failures only), on a network change, when the window gets the
// focus and on Retry; a web process that ends is reloaded, and one that keeps
// ending shows the offline page instead of looping. A top-level load of
// another site that fails the same way shows the offline page too, with a
// way back to the service. Whatever the page did, Retry and the reload keys
// load something live: the failed address, else the app's home. The
// decisions live here; window shells only report the events and carry out
// loads.

#include "shell/events.h"
#include "shell/service.h"
#include "shell/uri_scheme.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly::web {

// The internal scheme the offline page is served from. It is none of the
// program's own schemes for the access rules, so the page has no origin that
// could be granted anything.
inline constexpr std::string_view offline_scheme = "tessaly-offline";

inline constexpr std::string_view unreachable_headline = "Tessaly can't reach the service";
inline constexpr std::string_view certificate_headline = "Tessaly can't verify the service's identity";
inline constexpr std::string_view crashed_headline = "Tessaly's page stopped unexpectedly";
inline constexpr std::string_view elsewhere_headline = "Tessaly can't reach this page";
inline constexpr std::string_view back_to_service_label = "Back to Tessaly";

// Whether a failure is the network's (so it may go away by itself).
bool is_network_failure(shell::PageLoadFailure::Cause);

// The cause in words a user understands.
std::string_view failure_reason(shell::PageLoadFailure::Cause);

// The wait before the next automatic retry after `failed_attempts` failures
// in a row (1 or more): 2 s, doubling, at most 15 s, so that a service that
// comes back is noticed soon.
std::chrono::milliseconds retry_delay(int failed_attempts);

// Counts a web view's web-process crashes.
class CrashCounter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int limit = 3;
    static constexpr std::chrono::seconds window { 60 };

    // Records a crash; true when it is the third within 60 s, which ends the
    // count.
    bool record(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_crashes;
};

// The address of the offline page of the window with this label.
std::string offline_page_address(std::string_view window_label);
bool is_offline_page(std::string_view url);

struct OfflineNotice {
    std::string headline;
    std::string reason;
    std::string status;
    // The page offers a way back to the app's home beside Retry.
    bool offers_way_back = false;
};
// The offline page's document with the notice filled in (HTML-escaped).
std::string offline_page_document(const OfflineNotice&);

class PageRecovery final : public shell::Service {
public:
    using Clock = CrashCounter::Clock;

    // Only loads on the origin of `app_url` are recovered; without one, the
    // main window's configured address.
    explicit PageRecovery(std::string app_url = {}, std::function<Clock::time_point()> now = Clock::now);
    ~PageRecovery() override;

    std::string_view name() const override { return "page-recovery"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void page_load(shell::AppHandle, shell::Window&, const shell::PageLoad&) override;
    void window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&) override;
    bool page_load_failed(shell::AppHandle, shell::Window&, const shell::PageLoadFailure&) override;
    void web_process_ended(shell::AppHandle, shell::Window&, shell::WebProcessEnd) override;
    bool reload_requested(shell::AppHandle, shell::Window&) override;

    // Serves the offline scheme; shares the recovery's state.
    shell::UriSchemeHandler scheme_handler() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}
