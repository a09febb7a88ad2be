#include "dock/media_controls.h"

#include "config/config.h"
#include "dock/artwork.h"
#include "dock/delegate_hooks.h"
#include "dock/mpris.h"
#include "resources/embedded.h"
#include "shell/context.h"
#include "shell/paths.h"
#include "shell/window.h"

namespace tessaly::dock {

shell::Result<void> MediaControls::initialize(shell::AppHandle app)
{
    m_app = app;
    const auto& package = app.context().package;
    m_now_playing = dock::now_playing();
    m_dock_state = playback_state();
    m_published = current_status(m_dock_state);
    m_export = app.export_media_player({ media_player_bus_name_suffix, package.name, package.identifier }, *this);
    if (!m_export)
        return {};
    std::weak_ptr<bool> alive = m_alive;
    m_watch = watch_playback_state([this, alive](DockPlaybackState state) {
        if (!alive.lock())
            return;
        // Announced on the main thread, in the order the reports came.
        m_app->post([this, alive, state] {
            if (!alive.lock())
                return;
            m_dock_state = state;
            publish();
        });
    });
    m_now_playing_watch = watch_now_playing([this, alive](const NowPlaying& playing) {
        if (!alive.lock())
            return;
        m_app->post([this, alive, playing] {
            if (alive.lock())
                now_playing_changed(playing);
        });
    });
    return {};
}

void MediaControls::exit(shell::AppHandle)
{
    m_watch.reset();
    m_now_playing_watch.reset();
    m_export.reset();
    m_alive.reset();
    // The handle would keep the application alive from inside it.
    m_app.reset();
}

std::vector<std::string> MediaControls::page_scripts() const
{
    return { std::string(resources::now_playing_script()) };
}

void MediaControls::page_load(shell::AppHandle, shell::Window& window, const shell::PageLoad& load)
{
    // A new document in the main window starts without a Media Session; one
    // that never uses it leaves the desktop with no track rather than the
    // last page's.
    if (load.kind != shell::PageLoad::Kind::Started || window.label() != config::main_window_label)
        return;
    if (m_now_playing != NowPlaying {})
        update_now_playing(NowPlaying {});
}

shell::MediaPlayerStatus MediaControls::current_status(DockPlaybackState dock_state) const
{
    auto status = media_player_status(dock_state);
    status.metadata = track_metadata(m_now_playing, m_art_url);
    status.position_us = position_at(m_now_playing, std::chrono::steady_clock::now() - m_reported_at);
    status.can_seek = status.metadata.has_value() && m_now_playing.handles("seekto");
    return status;
}

void MediaControls::now_playing_changed(NowPlaying playing)
{
    m_now_playing = std::move(playing);
    m_reported_at = std::chrono::steady_clock::now();
    std::optional<std::string> src;
    if (m_now_playing.metadata)
        src = choose_artwork(m_now_playing.metadata->artwork);
    if (src != m_art_src) {
        m_art_src = src;
        m_art_url.reset();
        ++m_art_generation;
        if (src)
            fetch_artwork(*src);
    }
    publish();
}

void MediaControls::fetch_artwork(std::string url)
{
    if (!m_app || !m_export)
        return;
    auto folder = shell::paths::resolve_directory(shell::paths::BaseDirectory::AppCache,
        shell::paths::DirectorySources::from_process(m_app->context().package.identifier));
    if (!folder)
        return;
    std::weak_ptr<bool> alive = m_alive;
    auto generation = m_art_generation;
    auto app = *m_app;
    // Off the main thread: a slow or hanging server only delays the cover.
    app.run(
        "artwork",
        [url = std::move(url), folder = folder.value() + "/artwork"](
            std::stop_token) { return dock::fetch_artwork(url, folder); },
        [this, alive, generation](shell::Result<std::string> fetched) {
            // A cover that cannot be fetched is simply not shown.
            if (!fetched || !alive.lock() || generation != m_art_generation)
                return;
            m_art_url = file_url(fetched.value());
            publish();
        });
}

void MediaControls::publish()
{
    if (!m_export)
        return;
    auto status = current_status(m_dock_state);
    auto names = changed_properties(m_published, status);
    m_published = status;
    if (!names.empty())
        m_export->properties_changed(status, names);
}

shell::MediaPlayerStatus MediaControls::status() const
{
    // The desktop reads the latest report, also one not announced yet.
    return current_status(playback_state());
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

void MediaControls::send_seek(std::optional<double> seconds)
{
    if (!seconds || !m_app)
        return;
    if (auto main = m_app->get_window(config::main_window_label))
        (void)main->evaluate_script(seek_script(*seconds));
}

void MediaControls::seek(std::int64_t offset_us)
{
    auto now = position_at(m_now_playing, std::chrono::steady_clock::now() - m_reported_at);
    send_seek(seek_by(m_now_playing, now, offset_us));
}

void MediaControls::set_position(const std::string& track, std::int64_t position_us)
{
    send_seek(seek_to(m_now_playing, track, position_us));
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
