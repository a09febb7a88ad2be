#include "dock/media_controls.h"

#include "dock/delegate_hooks.h"
#include "dock/mpris.h"
#include "shell/context.h"

namespace tessaly::dock {

shell::Result<void> MediaControls::initialize(shell::AppHandle app)
{
    m_app = app;
    const auto& package = app.context().package;
    m_published = media_player_status(playback_state());
    m_export = app.export_media_player({ media_player_bus_name_suffix, package.name, package.identifier }, *this);
    if (!m_export)
        return {};
    std::weak_ptr<bool> alive = m_alive;
    m_watch = watch_playback_state([this, alive](DockPlaybackState state) {
        if (!alive.lock())
            return;
        // Announced on the main thread, in the order the reports came.
        m_app->post([this, alive, state] {
            if (alive.lock())
                publish(state);
        });
    });
    return {};
}

void MediaControls::exit(shell::AppHandle)
{
    m_watch.reset();
    m_export.reset();
    m_alive.reset();
    // The handle would keep the application alive from inside it.
    m_app.reset();
}

void MediaControls::publish(DockPlaybackState state)
{
    if (!m_export)
        return;
    auto status = media_player_status(state);
    auto names = changed_properties(m_published, status);
    m_published = status;
    if (!names.empty())
        m_export->properties_changed(status, names);
}

shell::MediaPlayerStatus MediaControls::status() const
{
    return media_player_status(playback_state());
}

void MediaControls::send(std::optional<std::string_view> action)
{
    if (action && m_app)
        send_dock_action(*m_app, *action);
}

void MediaControls::command(shell::MediaPlayerCommand command)
{
    if (!m_app)
        return;
    switch (command) {
    case shell::MediaPlayerCommand::Raise:
        reopen(*m_app);
        return;
    case shell::MediaPlayerCommand::Quit:
        m_app->exit();
        return;
    default:
        send(action_for_command(command, playback_state()));
    }
}

shell::Result<void> MediaControls::set_shuffle(bool shuffle)
{
    send(action_for_shuffle(shuffle, playback_state()));
    return {};
}

shell::Result<void> MediaControls::set_loop_status(const std::string& loop)
{
    auto action = action_for_loop_status(loop, playback_state());
    if (!action)
        return action.error();
    send(action.value());
    return {};
}

}
