#pragma once

// How many notifications a page may show: a few within a short window, the
// rest dropped. Without it a page's loop fills the desktop with bubbles.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tessaly::web {

class NotificationBudget {
public:
    using Clock = std::chrono::steady_clock;

    NotificationBudget(std::size_t count, Clock::duration window)
        : m_count(count)
        , m_window(window)
    {
    }

    // Whether one more may be shown at `now`; counts it when it may.
    bool take(Clock::time_point now)
    {
        while (!m_shown.empty() && now - m_shown.front() >= m_window)
            m_shown.pop_front();
        if (m_shown.size() >= m_count)
            return false;
        m_shown.push_back(now);
        return true;
    }

private:
    std::size_t m_count;
    Clock::duration m_window;
    std::deque<Clock::time_point> m_shown;
};

// The program's budgets: five new notifications per ten seconds, and apart
// from them, since they add no bubble, ten replacements of one on the desktop
// (by its tag) per ten seconds.
struct NotificationBudgets {
    std::mutex mutex;
    NotificationBudget shown { 5, std::chrono::seconds(10) };
    NotificationBudget replaced { 10, std::chrono::seconds(10) };
};

}
