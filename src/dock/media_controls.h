#pragma once

// The platform service that offers the playback state to the desktop's media
// controls and media keys (MPRIS) and sends their commands to the page as the
// Dock menu does. Without a session bus it does nothing and says nothing.

#include "dock/dock_menu.h"
#include "shell/media_player.h"
#include "shell/plugin.h"

#include <memory>
#include <optional>

namespace tessaly::dock {

inline constexpr const char* media_player_bus_name_suffix = "tessaly";

class MediaControls final : public shell::Plugin, public shell::MediaPlayerDelegate {
public:
    std::string_view name() const override { return "media-controls"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void exit(shell::AppHandle) override;

    shell::MediaPlayerStatus status() const override;
    void command(shell::MediaPlayerCommand) override;
    shell::Result<void> set_shuffle(bool) override;
    shell::Result<void> set_loop_status(const std::string&) override;

private:
    void publish(DockPlaybackState);
    void send(std::optional<std::string_view> action);

    std::optional<shell::AppHandle> m_app;
    shell::MediaPlayerStatus m_published;
    // Work posted to the main thread checks that the service is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<shell::MediaPlayerExport> m_export;
    PlaybackWatch m_watch;
};

}
