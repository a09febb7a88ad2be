#include "web/page_recovery.h"

#include "config/config.h"
#include "resources/embedded.h"
#include "shell/context.h"
#include "shell/url.h"
#include "shell/window.h"
#include "text/display_text.h"
#include "web/access_rules.h"
#include "web/deep_link.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <vector>

namespace tessaly::web {

using Cause = shell::PageLoadFailure::Cause;

namespace recovery_detail {

constexpr std::chrono::milliseconds first_retry_delay { 2000 };
constexpr std::chrono::milliseconds longest_retry_delay { 15000 };

void replace_placeholder(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string_view web_process_end_reason(shell::WebProcessEnd end)
{
    switch (end) {
    case shell::WebProcessEnd::Crashed:
        return "its web process crashed";
    case shell::WebProcessEnd::ExceededMemoryLimit:
        return "its web process ran out of memory";
    case shell::WebProcessEnd::EndedByProgram:
        return "its web process was ended";
    }
    return "its web process ended";
}

}

using namespace recovery_detail;

bool is_network_failure(Cause cause)
{
    switch (cause) {
    case Cause::NameNotResolved:
    case Cause::ConnectionRefused:
    case Cause::ConnectionReset:
    case Cause::TimedOut:
    case Cause::NoRoute:
        return true;
    case Cause::Certificate:
    case Cause::Cancelled:
    case Cause::Other:
        return false;
    }
    return false;
}

std::string_view failure_reason(Cause cause)
{
    switch (cause) {
    case Cause::NameNotResolved:
        return "The service's address could not be found. Check your network connection.";
    case Cause::ConnectionRefused:
        return "The service refused the connection. It may be down for a moment.";
    case Cause::ConnectionReset:
        return "The connection to the service was interrupted.";
    case Cause::TimedOut:
        return "The service took too long to answer.";
    case Cause::NoRoute:
        return "There is no way to the service from this network. Check your network connection.";
    case Cause::Certificate:
        return "The service's identity could not be verified, so Tessaly did not connect to it.";
    case Cause::Cancelled:
    case Cause::Other:
        break;
    }
    return "The service could not be loaded.";
}

std::chrono::milliseconds retry_delay(int failed_attempts)
{
    auto delay = first_retry_delay;
    for (int i = 1; i < failed_attempts && delay < longest_retry_delay; ++i)
        delay *= 2;
    return std::min(delay, longest_retry_delay);
}

bool CrashCounter::record(Clock::time_point now)
{
    while (!m_crashes.empty() && now - m_crashes.front() >= window)
        m_crashes.pop_front();
    m_crashes.push_back(now);
    if (static_cast<int>(m_crashes.size()) < limit)
        return false;
    m_crashes.clear();
    return true;
}

std::string offline_page_address(std::string_view window_label)
{
    return std::string(offline_scheme) + "://" + std::string(window_label) + "/";
}

bool is_offline_page(std::string_view url)
{
    auto parsed = shell::Url::parse(url);
    return parsed && parsed.value().scheme == offline_scheme;
}

std::string offline_page_document(const OfflineNotice& notice)
{
    std::string page(resources::offline_page());
    auto page_text = [](std::string_view text) { return text::markup_escaped(text, text::Apostrophes::Kept); };
    replace_placeholder(page, "{{HEADLINE}}", page_text(notice.headline));
    replace_placeholder(page, "{{REASON}}", page_text(notice.reason));
    replace_placeholder(page, "{{STATUS}}", page_text(notice.status));
    std::string way_back;
    if (notice.offers_way_back)
        way_back
            = R"(<a class="retry" id="home" role="button" href="home">)" + std::string(back_to_service_label) + "</a>";
    replace_placeholder(page, "{{WAY_BACK}}", way_back);
    return page;
}

// What the offline page of one window stands for.
struct Outage {
    enum class Kind { Unreachable, Certificate, Crashed };
    Kind kind = Kind::Unreachable;
    Cause cause = Cause::Other;
    // The page to load once the service answers.
    std::string address;
    // The failed page is another site's (a sign-in page, a link the app
    // followed): the offline page offers the way back to the service.
    bool elsewhere = false;
    // Failed loads in a row, for the retry schedule.
    int attempts = 0;
    // Tells a timer that is still due from one set for an earlier failure.
    unsigned long long timer = 0;
};

struct PageRecovery::State {
    std::string app_url;
    std::function<Clock::time_point()> now;
    shell::WeakAppHandle core;
    std::map<std::string, Outage, std::less<>> outages;
    std::map<std::string, CrashCounter, std::less<>> crashes;
    // The last page of the app's origin each window showed.
    std::map<std::string, std::string, std::less<>> last_app_pages;
    unsigned long long next_timer = 0;

    bool on_app_origin(std::string_view url) const
    {
        return !is_offline_page(url) && classify_origin(url, app_url, {}) == Origin::Local;
    }

    OfflineNotice notice_for(std::string_view label) const
    {
        auto found = outages.find(label);
        if (found == outages.end())
            return { std::string(unreachable_headline), std::string(failure_reason(Cause::Other)), "" };
        const auto& outage = found->second;
        if (outage.elsewhere) {
            return { std::string(elsewhere_headline), "The page at " + outage.address + " could not be loaded.", "",
                true };
        }
        switch (outage.kind) {
        case Outage::Kind::Certificate:
            return { std::string(certificate_headline), std::string(failure_reason(Cause::Certificate)), "" };
        case Outage::Kind::Crashed:
            return { std::string(crashed_headline),
                "It stopped several times in a row, so Tessaly did not load it again.", "" };
        case Outage::Kind::Unreachable:
            break;
        }
        return { std::string(unreachable_headline), std::string(failure_reason(outage.cause)),
            "Tessaly tries again by itself." };
    }

    // Posted: the failed load is still ending when its failure is reported,
    // and a load started now would let that end pass for the new page's.
    void show(shell::Window& window)
    {
        auto app = core.lock();
        if (!app)
            return;
        app->post([weak = window.weak_from_this()] {
            // Fire-and-forget here and below: a window that is going away needs no page.
            if (auto live = weak.lock())
                (void)live->load_url(offline_page_address(live->label()));
        });
    }

    // Loads the page that failed again, at once; the schedule goes on only
    // if it fails again.
    // With nothing failed to load again (the offline page reached some
    // other way), the app's home.
    void retry(const std::string& label)
    {
        auto app = core.lock();
        if (!app)
            return;
        auto window = app->get_window(label);
        auto found = outages.find(label);
        if (found == outages.end() || found->second.address.empty() || is_offline_page(found->second.address)) {
            go_home(label);
            return;
        }
        found->second.timer = ++next_timer;
        if (window)
            (void)window->load_url(found->second.address);
    }

    void go_home(const std::string& label)
    {
        auto app = core.lock();
        if (!app)
            return;
        if (auto found = outages.find(label); found != outages.end())
            found->second.timer = ++next_timer;
        if (auto window = app->get_window(label))
            (void)window->load_url(app_url);
    }

    // The last page of the service the window showed, else the app's home.
    void back_to_service(const std::string& label)
    {
        auto app = core.lock();
        if (!app)
            return;
        auto found = last_app_pages.find(label);
        auto address = found != last_app_pages.end() ? found->second : app_url;
        if (auto window = app->get_window(label))
            (void)window->load_url(address);
    }

    void schedule_retry(const std::string& label, Outage& outage)
    {
        auto app = core.lock();
        if (!app)
            return;
        outage.timer = ++next_timer;
        std::weak_ptr<State> weak = self;
        app->post_after(retry_delay(outage.attempts), [weak, label, timer = outage.timer] {
            auto state = weak.lock();
            if (!state)
                return;
            auto found = state->outages.find(label);
            if (found != state->outages.end() && found->second.timer == timer)
                state->retry(label);
        });
    }

    std::weak_ptr<State> self;
};

PageRecovery::PageRecovery(std::string app_url, std::function<Clock::time_point()> now)
    : m_state(std::make_shared<State>())
{
    m_state->app_url = std::move(app_url);
    m_state->now = std::move(now);
    m_state->self = m_state;
}

PageRecovery::~PageRecovery() = default;

shell::Result<void> PageRecovery::initialize(shell::AppHandle app)
{
    m_state->core = app.weak();
    if (m_state->app_url.empty()) {
        for (const auto& settings : app.context().windows) {
            if (settings.label == config::main_window_label)
                m_state->app_url = settings.url;
        }
    }
    std::weak_ptr<State> weak = m_state;
    app.watch_network([weak] {
        auto state = weak.lock();
        if (!state)
            return;
        // A network that comes back is the best moment to try: waiting out
        // the schedule would leave the user looking at the offline page.
        std::vector<std::string> waiting;
        for (const auto& [label, outage] : state->outages) {
            if (outage.kind == Outage::Kind::Unreachable)
                waiting.push_back(label);
        }
        for (const auto& label : waiting)
            state->retry(label);
    });
    return {};
}

void PageRecovery::page_load(shell::AppHandle, shell::Window& window, const shell::PageLoad& load)
{
    if (load.kind != shell::PageLoad::Kind::Started || is_offline_page(load.url))
        return;
    // Any other document that commits, the service's above all, ends the outage.
    m_state->outages.erase(window.label());
    if (window.label() != config::main_window_label)
        return;
    if (m_state->on_app_origin(load.url)) {
        m_state->last_app_pages.insert_or_assign(window.label(), load.url);
        return;
    }
    // An internal page (about:blank, about:srcdoc) offers nothing and no way
    // back; the web view cannot tell it from a frame's before it commits, so
    // it is left at once for the service.
    auto parsed = shell::Url::parse(load.url);
    if (!parsed || (parsed.value().scheme != "http" && parsed.value().scheme != "https")) {
        if (auto core = m_state->core.lock()) {
            core->post([weak = std::weak_ptr<State>(m_state), label = window.label()] {
                if (auto state = weak.lock())
                    state->back_to_service(label);
            });
        }
    }
}

bool PageRecovery::page_load_failed(shell::AppHandle, shell::Window& window, const shell::PageLoadFailure& failure)
{
    // Other windows keep the web view's own error page; so do the program's
    // own pages, which a page cannot send the window to.
    if (window.label() != config::main_window_label || is_offline_page(failure.url))
        return false;
    bool certificate = failure.cause == Cause::Certificate;
    if (!certificate && !is_network_failure(failure.cause))
        return false;
    // On the web view's own error page of another site, every reload key
    // loads the dead address again: the user could not get back.
    bool elsewhere = !m_state->on_app_origin(failure.url);

    auto& outage = m_state->outages[window.label()];
    auto kind = certificate ? Outage::Kind::Certificate : Outage::Kind::Unreachable;
    outage.attempts = outage.kind == kind && outage.elsewhere == elsewhere ? outage.attempts + 1 : 1;
    outage.kind = kind;
    outage.cause = failure.cause;
    outage.address = failure.url;
    outage.elsewhere = elsewhere;
    if (certificate || elsewhere) {
        // Another site is not retried by itself either: the way back to the
        // service is the user's to take.
        // Never retried by itself: an identity that fails to verify must not
        // be tried until it passes by chance. Only the user's Retry loads it.
        outage.timer = ++m_state->next_timer;
    } else {
        m_state->schedule_retry(window.label(), outage);
    }
    m_state->show(window);
    return true;
}

void PageRecovery::web_process_ended(shell::AppHandle app, shell::Window& window, shell::WebProcessEnd end)
{
    // Links arriving from now on wait for the reloaded page (or the app's
    // page after the offline one).
    hold_links_for_new_main_page(app, window);
    if (end == shell::WebProcessEnd::EndedByProgram)
        return;
    bool again_and_again = m_state->crashes[window.label()].record(m_state->now());
    std::cerr << "tessaly: the page of window `" << window.label() << "` stopped: " << web_process_end_reason(end)
              << (again_and_again ? "; showing the offline page" : "; reloading it") << std::endl;
    if (!again_and_again) {
        // Fire-and-forget: a window that is going away needs no page.
        (void)window.reload();
        return;
    }
    auto found = m_state->outages.find(window.label());
    std::string address;
    if (found != m_state->outages.end())
        address = found->second.address;
    else if (auto url = window.url())
        address = url.value();
    auto& outage = m_state->outages[window.label()];
    outage = Outage { Outage::Kind::Crashed, Cause::Other, address, false, 0, ++m_state->next_timer };
    m_state->show(window);
}

bool PageRecovery::reload_requested(shell::AppHandle, shell::Window& window)
{
    // The reload keys belong to the main window's page.
    if (window.label() != config::main_window_label)
        return true;
    // Whatever the window shows, the keys bring the service back: the
    // failed address, the page of the service shown, else the last one.
    auto shown = window.url();
    if (m_state->outages.contains(window.label()) || !shown || shown.value().empty() || is_offline_page(shown.value()))
        m_state->retry(window.label());
    else if (m_state->on_app_origin(shown.value()))
        (void)window.reload(); // Fire-and-forget, as a reload key is.
    else
        m_state->back_to_service(window.label());
    return true;
}

void PageRecovery::window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    // The user looking at the offline page again is the moment to try: the
    // service may have come back while the window was away.
    const auto* focused = std::get_if<shell::Focused>(&event);
    if (!focused || !focused->focused || window.label() != config::main_window_label)
        return;
    auto found = m_state->outages.find(window.label());
    if (found != m_state->outages.end() && found->second.kind == Outage::Kind::Unreachable && !found->second.elsewhere)
        m_state->retry(window.label());
}

shell::UriSchemeHandler PageRecovery::scheme_handler() const
{
    std::weak_ptr<State> weak = m_state;
    return [weak](const shell::UriSchemeRequest& request) -> shell::UriSchemeResponse {
        auto state = weak.lock();
        auto url = shell::Url::parse(request.uri);
        if (!state || !url)
            return { 404, { { "Content-Type", "text/plain" } }, "not found" };
        const auto& label = url.value().host;
        const auto& path = url.value().path;
        if (path == "/icon.png")
            return { 200, { { "Content-Type", "image/png" } }, std::string(resources::about_icon()) };
        if (path == "/retry" || path == "/home") {
            // After the answer: the load replaces the page being answered.
            if (auto core = state->core.lock()) {
                core->post([weak, label, home = path == "/home"] {
                    auto live = weak.lock();
                    if (live && home)
                        live->go_home(label);
                    else if (live)
                        live->retry(label);
                });
            }
        } else if (path != "/") {
            return { 404, { { "Content-Type", "text/plain" } }, "not found" };
        }
        return { 200, { { "Content-Type", "text/html; charset=utf-8" } },
            offline_page_document(state->notice_for(label)) };
    };
}

}
