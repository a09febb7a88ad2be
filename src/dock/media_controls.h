#pragma once

// The platform service that offers the playback state to the desktop's media
// controls and media keys (MPRIS) and sends their commands to the page as the
// Dock menu does. Without a session bus it does nothing and says nothing.

#include "dock/announce_pacer.h"
#include "dock/artwork_queue.h"
#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "shell/liveness.h"
#include "shell/media_player.h"
#include "shell/service.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::dock {

inline constexpr const char* media_player_bus_name_suffix = "tessaly";
// At most four announcements a second reach the desktop.
inline constexpr std::chrono::milliseconds media_controls_announce_interval { 250 };

// The one report waiting for the main thread, replaced by a newer one.
class LatestReport {
public:
    // True when nothing was waiting, so the caller must have it taken.
    bool put(const NowPlaying& playing)
    {
        std::lock_guard lock(m_mutex);
        bool was_empty = !m_waiting;
        m_waiting = playing;
        return was_empty;
    }

    std::optional<NowPlaying> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_waiting, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<NowPlaying> m_waiting;
};

class MediaControls final : public shell::Service, public shell::MediaPlayerDelegate {
public:
    std::string_view name() const override { return "media-controls"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void exit(shell::AppHandle) override;
    void page_load(shell::AppHandle, shell::Window&, const shell::PageLoad&) override;
    // The script that follows the page's Media Session and reports it.
    std::vector<std::string> page_scripts() const override;

    shell::MediaPlayerStatus status() const override;
    void command(shell::MediaPlayerCommand) override;
    shell::Result<void> set_shuffle(bool) override;
    shell::Result<void> set_loop_status(const std::string&) override;
    void seek(std::int64_t offset_us) override;
    void set_position(const std::string& track_id, std::int64_t position_us) override;

private:
    shell::MediaPlayerStatus current_status(DockPlaybackState) const;
    // Where the desktop believes the track is: the last announced report, moved on.
    std::int64_t announced_position() const;
    // Announces the changes to the desktop, paced.
    void publish();
    void announce();
    void now_playing_changed(NowPlaying);
    void start_artwork_queue();
    void send_seek(std::optional<double> seconds);
    void send(std::optional<std::string_view> action);

    std::optional<shell::AppHandle> m_app;
    shell::MediaPlayerStatus m_published;
    // The report the last announcement was made from, and when it came.
    NowPlaying m_announced_report;
    std::chrono::steady_clock::time_point m_announced_reported_at = std::chrono::steady_clock::now();
    // Work posted to the main thread checks that the service is still there.
    shell::Liveness m_liveness;
    std::unique_ptr<shell::MediaPlayerExport> m_export;
    PlaybackWatch m_watch;

    // The page's last report of its controls, as far as announced.
    DockPlaybackState m_dock_state;
    // The page's last Media Session report, and when it came.
    NowPlaying m_now_playing;
    std::chrono::steady_clock::time_point m_reported_at = std::chrono::steady_clock::now();
    // The artwork address chosen from the report, and its cached copy once fetched.
    std::optional<std::string> m_art_src;
    std::optional<std::string> m_art_url;
    std::shared_ptr<ArtworkQueue> m_artwork;
    // The main window's address: covers from its origin may be plain http.
    std::string m_app_url;
    NowPlayingWatch m_now_playing_watch;
    std::shared_ptr<LatestReport> m_latest = std::make_shared<LatestReport>();
    AnnouncePacer m_pacer { media_controls_announce_interval };
};

}
