#pragma once

// The mini player: a small native window with the cover, the track, the time
// and the Dock's Previous, Play or Pause and Next, that stays while the main
// window is hidden and closes at quit. Whether it was open, and where, is
// kept as a record of its own ("mini-player") in the window-state file: an
// open one comes back at the next start, at its place when that lies on a
// connected monitor.

#include "dock/cover_file.h"
#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "shell/liveness.h"
#include "shell/mini_player.h"
#include "shell/service.h"
#include "state/window_state_store.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tessaly::session {

// Shared state; main thread only, except where said.
class MiniPlayer final : public shell::MiniPlayerDelegate {
public:
    // The store keeps the record; it must outlive the mini player's use of it.
    explicit MiniPlayer(state::WindowStateStore&);

    // Follows the playback reports from now on, and opens the window again
    // once the event loop runs when the record says it was open.
    void start(shell::AppHandle);
    // Closes the window without changing the record (it was open at quit)
    // and stops following the reports.
    void stop();

    bool is_open() const { return m_window != nullptr; }
    // Opens the window, or closes it when it is open.
    void toggle();
    void open();
    void close();

    void press(std::size_t index) override;
    void show_main_window() override;
    void keep_on_top(bool) override;
    void placed(shell::PhysicalPosition, shell::PhysicalSize) override;
    void close_requested() override;

private:
    shell::MiniPlayerContent current_content() const;
    void refresh();
    // While the track plays, the time moves on once a second.
    void schedule_tick();
    void remember_open(bool);

    state::WindowStateStore& m_store;
    std::optional<shell::AppHandle> m_app;
    std::unique_ptr<shell::MiniPlayerWindow> m_window;
    shell::MiniPlayerContent m_shown;
    bool m_keep_on_top = false;
    bool m_tick_pending = false;
    // When the page's last Media Session report arrived, for the derived position.
    std::chrono::steady_clock::time_point m_reported_at = std::chrono::steady_clock::now();
    shell::Liveness m_liveness;
    dock::PlaybackWatch m_playback_watch;
    dock::NowPlayingWatch m_now_playing_watch;
    dock::CoverFileWatch m_cover_watch;
};

// The service that starts and stops the shared mini player with the program.
class MiniPlayerService final : public shell::Service {
public:
    explicit MiniPlayerService(std::shared_ptr<MiniPlayer> player)
        : m_player(std::move(player))
    {
    }
    std::string_view name() const override { return "mini-player"; }
    shell::Result<void> initialize(shell::AppHandle app) override
    {
        m_player->start(std::move(app));
        return {};
    }
    void exit(shell::AppHandle) override { m_player->stop(); }

private:
    std::shared_ptr<MiniPlayer> m_player;
};

// What the Window menu's "Mini Player" does: opens the mini player, or closes
// it when it is open. Main thread.
void toggle_mini_player(const shell::AppHandle&);

}
