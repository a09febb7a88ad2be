#pragma once

// Paces what the desktop is told: the first change after a quiet spell goes
// out at once, later ones at most once per interval, and a change that has to
// wait is announced with whatever is latest when its turn comes. However fast
// a page reports, the desktop gets a few announcements a second and never a
// backlog.

#include <chrono>
#include <optional>

namespace tessaly::dock {

class AnnouncePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit AnnouncePacer(std::chrono::milliseconds interval)
        : m_interval(interval)
    {
    }

    // Something changed at `now`. The delay after which to announce (zero:
    // now), or nothing when an announcement is already waiting and will
    // carry this change too.
    std::optional<std::chrono::milliseconds> changed(Clock::time_point now)
    {
        if (m_waiting)
            return std::nullopt;
        if (!m_last || now - *m_last >= m_interval)
            return std::chrono::milliseconds(0);
        m_waiting = true;
        auto wait = m_interval - std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_last);
        return std::max(wait, std::chrono::milliseconds(1));
    }

    // The announcement went out at `now`.
    void announced(Clock::time_point now)
    {
        m_last = now;
        m_waiting = false;
    }

private:
    std::chrono::milliseconds m_interval;
    std::optional<Clock::time_point> m_last;
    bool m_waiting = false;
};

}
