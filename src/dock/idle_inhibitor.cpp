/*
 * Collects the labels of the windows that play sound and holds one suspend inhibition for all of
 * them. Sound and destroy events both end in follow_sound(), which asks for the inhibition at once
 * but gives it up only after a delay.
 */
#include "dock/idle_inhibitor.h"

#include "shell/window.h"

#include <iostream>
#include <variant>

namespace tessaly::dock {

shell::Result<void> IdleInhibitor::initialize(shell::AppHandle app)
{
    m_app = app;
    return {};
}

void IdleInhibitor::window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event)
{
    if (const auto* audio = std::get_if<shell::AudioPlaying>(&event)) {
        if (audio->playing)
            m_playing.insert(window.label());
        else
            m_playing.erase(window.label());
    } else if (std::holds_alternative<shell::Destroyed>(event)) {
        m_playing.erase(window.label());
    } else {
        return;
    }
    follow_sound();
}

void IdleInhibitor::follow_sound()
{
    if (!m_app)
        return;
    // Any change cancels a release scheduled before it.
    auto generation = ++m_generation;
    if (!m_playing.empty()) {
        if (!m_inhibition)
            m_inhibition = m_app->inhibit_suspend(idle_inhibit_reason, m_liveness.guard([this] { unavailable(); }));
        return;
    }
    if (!m_inhibition)
        return;
    // If sound stops at 0 s, returns at 1 s and stops again at 1.5 s, the release due at 2 s finds
    // a newer generation and does nothing; the one due at 3.5 s lets go.
    m_app->post_after(idle_inhibit_release_delay, m_liveness.guard([this, generation] {
        if (generation != m_generation || !m_playing.empty())
            return;
        m_inhibition.reset();
    }));
}

void IdleInhibitor::unavailable()
{
    if (m_said_unavailable)
        return;
    m_said_unavailable = true;
    std::cerr << idle_inhibit_unavailable << std::endl;
}

void IdleInhibitor::exit(shell::AppHandle)
{
    m_inhibition.reset();
    m_liveness.end();
    // Without the handle follow_sound() returns early, so a late event cannot ask for a new
    // inhibition.
    m_app.reset();
}

}
