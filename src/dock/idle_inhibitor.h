#pragma once

// Keeps the computer awake while music plays: while any web view plays sound,
// the desktop is asked not to suspend the computer when the user is idle (the
// screen may still lock). The request is withdrawn a short while after the
// last sound stops, so that the pause between two tracks keeps it, and at quit.

#include "shell/liveness.h"
#include "shell/service.h"
#include "shell/suspend_inhibition.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaly::dock {

inline constexpr const char* idle_inhibit_reason = "Playing music";
inline constexpr std::chrono::milliseconds idle_inhibit_release_delay { 2000 };
// Said once per run when nothing on the desktop holds off idle suspend.
inline constexpr const char* idle_inhibit_unavailable
    = "Tessaly: the computer may suspend while music plays: the desktop granted no idle inhibitor";

class IdleInhibitor final : public shell::Service {
public:
    std::string_view name() const override { return "idle-inhibitor"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void window_event(shell::AppHandle, shell::Window&, const shell::WindowEvent&) override;
    void exit(shell::AppHandle) override;

private:
    void follow_sound();
    void unavailable();

    std::optional<shell::AppHandle> m_app;
    // The windows whose web views play sound now, by label.
    std::set<std::string> m_playing;
    std::unique_ptr<shell::SuspendInhibition> m_inhibition;
    // Tells a pending release whether sound came back since it was scheduled.
    std::uint64_t m_generation = 0;
    bool m_said_unavailable = false;
    shell::Liveness m_liveness;
};

}
