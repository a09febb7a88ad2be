#include "dock/status_icon.h"

#include "dock/delegate_hooks.h"
#include "dock/status_menu.h"
#include "shell/context.h"

namespace tessaly::dock {

shell::Result<void> StatusIcon::initialize(shell::AppHandle app)
{
    m_app = app;
    const auto& context = app.context();
    m_shown = current_content();
    shell::StatusItemIdentity identity { context.package.identifier, context.package.name, context.package.identifier,
        context.default_window_icon };
    m_export = app.export_status_item(identity, m_shown, *this);
    if (!m_export)
        return {};
    // Reports may come from any thread; the icon follows them on the main
    // thread, reading the records anew so that it never shows an older one.
    // The handle is copied so that a reporting thread never reads a member.
    auto follow = [life = m_liveness.token(), app, show_latest = m_liveness.guard([this] { refresh(); })] {
        if (life.alive())
            app.post(show_latest);
    };
    m_playback_watch = watch_playback_state([follow](DockPlaybackState) { follow(); });
    m_now_playing_watch = watch_now_playing([follow](const NowPlaying&) { follow(); });
    return {};
}

void StatusIcon::exit(shell::AppHandle)
{
    m_playback_watch.reset();
    m_now_playing_watch.reset();
    m_export.reset();
    m_liveness.end();
    // The handle would keep the application alive from inside it.
    m_app.reset();
}

shell::StatusItemContent StatusIcon::current_content() const
{
    return status_item_content(playback_state(), now_playing(), m_app->context().package.name);
}

void StatusIcon::refresh()
{
    if (!m_export)
        return;
    auto content = current_content();
    if (content == m_shown)
        return;
    m_shown = std::move(content);
    m_export->update(m_shown);
}

void StatusIcon::activate()
{
    if (m_app)
        reopen(*m_app);
}

void StatusIcon::choose(std::size_t index)
{
    if (!m_app)
        return;
    auto choice = status_menu_choice(playback_state(), index);
    switch (choice.kind) {
    case StatusMenuChoice::Kind::DockAction:
        send_dock_action(*m_app, choice.action);
        return;
    case StatusMenuChoice::Kind::Show:
        reopen(*m_app);
        return;
    case StatusMenuChoice::Kind::Quit:
        m_app->exit();
        return;
    case StatusMenuChoice::Kind::Nothing:
        return;
    }
}

}
