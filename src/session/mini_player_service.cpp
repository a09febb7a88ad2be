/*
 * Runs the mini player window: opens and closes it, feeds it content and remembers its place.
 * Playback, media and cover reports may come from any thread; each is posted to the main thread,
 * where refresh() rebuilds the content and updates the window if something changed. While the
 * state is "playing", refresh() also keeps a one-second tick going so that the elapsed time
 * advances between reports. start() must come before the window can open, and stop() undoes it.
 */
#include "session/mini_player_service.h"

#include "config/config.h"
#include "dock/cover_file.h"
#include "dock/delegate_hooks.h"
#include "resources/embedded.h"
#include "session/mini_player.h"
#include "shell/context.h"

namespace tessaly::session {

namespace {

constexpr std::chrono::milliseconds tick { 1000 };

}

// The store is held by reference and must outlive this object.
MiniPlayer::MiniPlayer(state::WindowStateStore& store)
    : m_store(store)
{
}

void MiniPlayer::start(shell::AppHandle app)
{
    m_app = app;
    auto life = m_liveness.token();
    // Reports come from any thread; the window follows them on the main
    // thread. The handle is copied so that a reporting thread reads no member.
    auto follow = [app, show_latest = m_liveness.guard([this] { refresh(); })] { app.post(show_latest); };
    m_playback_watch = dock::watch_playback_state([follow](dock::DockPlaybackState) { follow(); });
    // The time is taken on the reporting thread, so a busy main thread does not shift the derived
    // position. It is posted ahead of follow(), because the refresh computes the position from
    // m_reported_at.
    m_now_playing_watch = dock::watch_now_playing([this, life, follow, app](const dock::NowPlaying&) {
        auto now = std::chrono::steady_clock::now();
        app.post([this, life, now] {
            if (life.alive())
                m_reported_at = now;
        });
        follow();
    });
    m_cover_watch = dock::watch_cover_file([follow](const std::optional<std::string>&) { follow(); });

    auto record = m_store.record(mini_player_label);
    // Reopens the window if it was open when the program last ended. The opening is posted, so
    // is_open() is asked again in case something opened it meanwhile.
    if (record && record->visible && *record != state::default_window_record) {
        app.post(m_liveness.guard([this] {
            if (!is_open())
                open();
        }));
    }
}

// The watches go first so that no new report is followed while the rest is taken down. The window
// is reset directly and not through close(), which would record it as closed and keep the next
// start from reopening it.
void MiniPlayer::stop()
{
    m_playback_watch.reset();
    m_now_playing_watch.reset();
    m_cover_watch.reset();
    m_window.reset();
    m_liveness.end();
    // The handle would keep the application alive from inside it.
    m_app.reset();
}

// Needs m_app to be set. The position is the reported one carried forward by the time since
// m_reported_at.
shell::MiniPlayerContent MiniPlayer::current_content() const
{
    auto playing = dock::now_playing();
    auto position = dock::position_at(playing, std::chrono::steady_clock::now() - m_reported_at);
    auto content = mini_player_content(dock::playback_state(), playing, position, m_app->context().package.name);
    // The copy fetched for the desktop's media controls, so a cover is fetched once.
    content.cover_file = dock::cover_file();
    content.keep_on_top = m_keep_on_top;
    return content;
}

void MiniPlayer::refresh()
{
    if (!m_window)
        return;
    auto content = current_content();
    if (content != m_shown) {
        m_shown = std::move(content);
        m_window->update(m_shown);
    }
    // Reached even when nothing changed, since the tick must go on while playback does.
    schedule_tick();
}

// m_tick_pending allows one waiting tick at a time, however many reports call refresh(). The chain
// ends by itself when playback stops or the window closes; the next report or open() starts it
// again.
void MiniPlayer::schedule_tick()
{
    if (m_tick_pending || !m_window || dock::now_playing().playback_state != "playing")
        return;
    m_tick_pending = true;
    m_app->post_after(tick, m_liveness.guard([this] {
        // Cleared before refresh(), whose own call of schedule_tick() would otherwise return at
        // once.
        m_tick_pending = false;
        refresh();
    }));
}

void MiniPlayer::toggle()
{
    if (is_open())
        close();
    else
        open();
}

void MiniPlayer::open()
{
    if (!m_app)
        return;
    if (m_window) {
        m_window->present();
        return;
    }
    const auto& context = m_app->context();
    shell::MiniPlayerPlacement placement;
    // Size and position are restored independently: a record without a usable size can still give
    // a position, and a lost monitor still leaves the size.
    if (auto record = m_store.record(mini_player_label); record && *record != state::default_window_record) {
        if (record->width > 0 && record->height > 0)
            placement.size = shell::PhysicalSize { record->width, record->height };
        // A place on a monitor that is gone is left to the window system.
        auto monitors = m_app->monitors();
        if (monitors && state::on_some_monitor(*record, monitors.value()))
            placement.position = shell::PhysicalPosition { record->x, record->y };
    }
    // Stored as well as passed on, so that the next refresh() compares with what the window was
    // opened with.
    m_shown = current_content();
    m_window = m_app->open_mini_player({ std::string(mini_player_title), std::string(mini_player_label),
                                           context.default_window_icon, std::string(resources::about_icon()) },
        placement, m_shown, *this);
    // A failed opening leaves the record untouched.
    if (!m_window)
        return;
    if (!m_window->can_keep_on_top())
        m_keep_on_top = false;
    remember_open(true);
    schedule_tick();
}

void MiniPlayer::close()
{
    if (!m_window)
        return;
    m_window.reset();
    // Written after the window is gone, so that it overrides a placement reported during the
    // teardown.
    remember_open(false);
}

// Starts from the stored record, so the place and size survive and only the visibility changes.
void MiniPlayer::remember_open(bool open)
{
    auto record = m_store.record(mini_player_label).value_or(state::default_window_record);
    record.visible = open;
    m_store.keep_record(std::string(mini_player_label), record);
}

void MiniPlayer::press(std::size_t index)
{
    if (!m_app)
        return;
    // The state now, not the one drawn: a report may have come in between.
    if (auto action = mini_player_action(dock::playback_state(), index))
        dock::send_dock_action(*m_app, *action);
}

void MiniPlayer::show_main_window()
{
    if (m_app)
        dock::reopen(*m_app);
}

void MiniPlayer::keep_on_top(bool on)
{
    // Turning it on has no effect without a window that supports it. The flag reaches the window
    // as part of the content that refresh() compares and sends.
    m_keep_on_top = on && m_window && m_window->can_keep_on_top();
    refresh();
}

void MiniPlayer::placed(shell::PhysicalPosition position, shell::PhysicalSize size)
{
    auto record = m_store.record(mini_player_label).value_or(state::default_window_record);
    // Only a real move shifts the old place into prev_x and prev_y: going from (100, 50) to (300,
    // 50) keeps (100, 50) there, and a mere resize leaves them alone.
    if (record.x != position.x || record.y != position.y) {
        record.prev_x = record.x;
        record.prev_y = record.y;
        record.x = position.x;
        record.y = position.y;
    }
    if (size.width > 0 && size.height > 0) {
        record.width = size.width;
        record.height = size.height;
    }
    // While open() is still creating the window m_window is null, so a placement reported then
    // stores false; open() sets it to true afterwards.
    record.visible = m_window != nullptr;
    m_store.keep_record(std::string(mini_player_label), record);
}

// Goes through close(), so a window closed this way stays closed at the next start.
void MiniPlayer::close_requested()
{
    close();
}

// Does nothing when no MiniPlayer is registered with the application.
void toggle_mini_player(const shell::AppHandle& app)
{
    if (auto player = app.state<MiniPlayer>())
        player->toggle();
}

}
