#pragma once

// The clicks and key presses a person makes in a window's page. What a page
// may only do for a person (a download, opening the browser from a page that
// is not the app's) takes one such action, recent and not taken before.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

// The latest click or key press in a window, as its backend saw it.
struct UserAction {
    using Clock = std::chrono::steady_clock;
    // Counts the window's actions from 1; one click is one action however
    // many events tell of it.
    std::uint64_t serial = 0;
    Clock::time_point at;
};

// How long an action counts as the reason for what a page does next, as a
// browser's transient activation does.
inline constexpr std::chrono::seconds user_action_lifetime { 5 };

// Which actions were taken, by window label. Main thread only.
class UserActionLedger {
public:
    // Takes the window's latest action when it is no older than
    // user_action_lifetime at `now` and was not taken before; false otherwise.
    bool take(std::string_view window_label, const std::optional<UserAction>& latest, UserAction::Clock::time_point now)
    {
        if (!latest || latest->serial == 0 || now < latest->at || now - latest->at > user_action_lifetime)
            return false;
        auto& window = m_windows[std::string(window_label)];
        if (window.taken >= latest->serial || (window.document_started && latest->at < *window.document_started))
            return false;
        window.taken = latest->serial;
        return true;
    }

    // A new document replaced the window's page at `now`: what the user did
    // on the page before (the click that left it) is not the new page's.
    void new_document(std::string_view window_label, UserAction::Clock::time_point now)
    {
        m_windows[std::string(window_label)].document_started = now;
    }

private:
    struct WindowActions {
        std::uint64_t taken = 0;
        std::optional<UserAction::Clock::time_point> document_started;
    };
    std::map<std::string, WindowActions, std::less<>> m_windows;
};

// One pop-up per click or key press, by window label: the toolkit takes every
// window.open of one click's handler for the user's own. Main thread only.
class PopupActions {
public:
    // Whether `latest` is an action of the window that has opened no pop-up yet.
    bool unspent(std::string_view window_label, const std::optional<UserAction>& latest) const
    {
        if (!latest || latest->serial == 0)
            return false;
        auto found = m_spent.find(window_label);
        return found == m_spent.end() || found->second != latest->serial;
    }

    // The action opened a pop-up.
    void spend(std::string_view window_label, const UserAction& action)
    {
        m_spent.insert_or_assign(std::string(window_label), action.serial);
    }

    // The window is gone.
    void forget(std::string_view window_label)
    {
        if (auto found = m_spent.find(window_label); found != m_spent.end())
            m_spent.erase(found);
    }

private:
    std::map<std::string, std::uint64_t, std::less<>> m_spent;
};

}
