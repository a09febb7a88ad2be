/*
 * Answers what a window's page may do: navigate, show a script dialog or lock the pointer.
 * Navigation is judged by the address's scheme and the stage of the request, and applies to the
 * main window only. Dialogs are paced per window label, which needs each closing reported back,
 * since the gap runs from there.
 */
#include "web/navigation_guard.h"

#include "config/config.h"
#include "shell/window.h"
#include "web/main_window.h"

#include <algorithm>
#include <cctype>

namespace tessaly::web {

namespace {

// The scheme of an address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        auto byte = static_cast<unsigned char>(c);
        // A colon further on does not make a scheme: "/a:b" stops at the slash and yields an empty
        // string.
        if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.')
            return {};
        scheme += static_cast<char>(std::tolower(byte));
    }
    return scheme;
}

}

bool main_window_may_go(const shell::NavigationRequest& request, const std::vector<std::string>& own_schemes)
{
    auto scheme = scheme_of(request.url);
    if (scheme == "http" || scheme == "https")
        return true;
    if (std::find(own_schemes.begin(), own_schemes.end(), scheme) != own_schemes.end())
        return true;
    // From here on only the looser rule for frames is left, so "about:blank" passes at an earlier
    // stage and is refused at this one.
    if (request.stage == shell::NavigationRequest::Stage::TopDocumentAnswer)
        return false;
    return scheme == "about" || scheme == "blob" || scheme == "data";
}

bool AlertPacer::may_show(Clock::time_point now)
{
    // A refusal moves the mark too: closed at 0 s, asked at 0.6 s and again at 1.2 s, both are
    // refused, as the second is only 0.6 s after the first. An alert that shows leaves the mark to
    // closed().
    bool may = !m_last || now - *m_last >= gap;
    if (!may)
        m_last = now;
    return may;
}

void AlertPacer::closed(Clock::time_point now)
{
    m_last = now;
}

NavigationGuard::NavigationGuard(std::vector<std::string> own_schemes, std::function<Clock::time_point()> now)
    : m_own_schemes(std::move(own_schemes))
    , m_now(std::move(now))
{
}

bool NavigationGuard::navigation_allowed(
    shell::AppHandle, shell::Window& window, const shell::NavigationRequest& request)
{
    return window.label() != config::main_window_label || main_window_may_go(request, m_own_schemes);
}

bool NavigationGuard::script_dialog_allowed(shell::AppHandle, shell::Window& window)
{
    return m_alerts[window.label()].may_show(m_now());
}

void NavigationGuard::script_dialog_closed(shell::AppHandle, shell::Window& window)
{
    m_alerts[window.label()].closed(m_now());
}

bool NavigationGuard::pointer_lock_allowed(shell::AppHandle app, shell::Window& window)
{
    if (window.label() != config::main_window_label)
        return false;
    auto shown = window.url();
    return shown && on_app_origin(app, shown.value());
}

void NavigationGuard::window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    // A later window with the same label starts with no alert on record.
    if (std::holds_alternative<shell::Destroyed>(event))
        m_alerts.erase(window.label());
}

}
