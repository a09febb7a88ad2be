#include "dock/media_controls.h"

#include "config/config.h"
#include "dock/artwork.h"
#include "dock/cover_file.h"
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
    m_announced_report = m_now_playing;
    m_announced_reported_at = m_reported_at;
    m_export = app.export_media_player({ media_player_bus_name_suffix, package.name, package.identifier }, *this);
    if (!m_export)
        return {};
    for (const auto& window : app.context().windows) {
        if (window.label == config::main_window_label)
            m_app_url = window.url;
    }
    start_artwork_queue();
    auto life = m_liveness.token();
    m_watch = watch_playback_state([this, life](DockPlaybackState state) {
        if (!life.alive())
            return;
        // Announced on the main thread, in the order the reports came.
        m_app->post([this, life, state] {
            if (!life.alive())
                return;
            m_dock_state = state;
            publish();
        });
    });
    // Only the latest report waits for the main thread: a page reporting
    // faster than it runs replaces what waits instead of queueing copies.
    m_now_playing_watch = watch_now_playing([this, life, latest = m_latest](const NowPlaying& playing) {
        if (!life.alive())
            return;
        if (!latest->put(playing))
            return;
        m_app->post([this, life, latest] {
            if (!life.alive())
                return;
            if (auto taken = latest->take())
                now_playing_changed(std::move(*taken));
        });
    });
    return {};
}

void MediaControls::exit(shell::AppHandle)
{
    m_watch.reset();
    m_now_playing_watch.reset();
    m_artwork.reset();
    update_cover_file(std::nullopt);
    m_export.reset();
    m_liveness.end();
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
    if (m_now_playing.metadata && m_app) {
        std::vector<ArtworkImage> allowed;
        for (const auto& image : m_now_playing.metadata->artwork) {
            if (artwork_address_allowed(image.src, m_app_url))
                allowed.push_back(image);
        }
        src = choose_artwork(allowed);
    }
    if (src != m_art_src) {
        m_art_src = src;
        m_art_url.reset();
        update_cover_file(std::nullopt);
        if (m_artwork) {
            if (src)
                m_artwork->request(*src);
            else
                m_artwork->clear_waiting();
        }
    }
    publish();
}

void MediaControls::start_artwork_queue()
{
    auto folder = shell::paths::resolve_directory(shell::paths::BaseDirectory::AppCache,
        shell::paths::DirectorySources::from_process(m_app->context().package.identifier));
    if (!folder)
        return;
    auto life = m_liveness.token();
    auto app = *m_app;
    m_artwork = ArtworkQueue::create(
        // A task of its own: a slow or hanging server only delays the cover,
        // and the program's end stops the transfer.
        [app](ArtworkQueue::Work work, ArtworkQueue::Finished finished) {
            app.run("artwork", std::move(work), std::move(finished));
        },
        [folder = folder.value() + "/artwork"](
            const std::string& url, std::stop_token stop) { return dock::fetch_artwork(url, folder, std::move(stop)); },
        // On the main thread.
        [this, life](const std::string& url, const shell::Result<std::string>& fetched) {
            // A cover that arrives after its track has gone is not shown.
            if (!fetched || !life.alive() || m_art_src != url)
                return;
            m_art_url = file_url(fetched.value());
            update_cover_file(fetched.value());
            publish();
        });
}

void MediaControls::publish()
{
    if (!m_export || !m_app)
        return;
    // Only news takes a turn: a report that changes nothing the desktop shows
    // leaves the next change free to go out at once.
    auto status = current_status(m_dock_state);
    if (changed_properties(m_published, status).empty() && !seeked_position(m_published, announced_position(), status))
        return;
    auto wait = m_pacer.changed(std::chrono::steady_clock::now());
    if (!wait)
        return;
    if (wait->count() == 0) {
        announce();
        return;
    }
    m_app->post_after(*wait, m_liveness.guard([this] { announce(); }));
}

void MediaControls::announce()
{
    m_pacer.announced(std::chrono::steady_clock::now());
    auto status = current_status(m_dock_state);
    auto names = changed_properties(m_published, status);
    auto seeked = seeked_position(m_published, announced_position(), status);
    m_published = status;
    m_announced_report = m_now_playing;
    m_announced_reported_at = m_reported_at;
    if (!names.empty())
        m_export->properties_changed(status, names);
    if (seeked)
        m_export->seeked(*seeked);
}

std::int64_t MediaControls::announced_position() const
{
    return position_at(m_announced_report, std::chrono::steady_clock::now() - m_announced_reported_at);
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
        // Fire-and-forget: a page that is gone has nothing to seek.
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
    TRY(auto action, action_for_loop_status(loop, playback_state()));
    send(action);
    return {};
}

}
