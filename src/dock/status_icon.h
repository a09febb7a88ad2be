#pragma once

// The platform service that shows the application's icon in the desktop
// panel (a StatusNotifierItem on Linux) with the Dock menu, fed by the same
// playback record and sending the same actions; activating the icon brings
// the main window back as a click on the Dock icon does. Without a session
// bus, or while no panel hosts such icons, it shows nothing and says nothing.

#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "shell/liveness.h"
#include "shell/service.h"
#include "shell/status_item.h"

#include <memory>
#include <optional>

namespace tessaly::dock {

class StatusIcon final : public shell::Service, public shell::StatusItemDelegate {
public:
    std::string_view name() const override { return "status-icon"; }
    shell::Result<void> initialize(shell::AppHandle) override;
    void exit(shell::AppHandle) override;

    void activate() override;
    void choose(std::size_t index) override;

private:
    shell::StatusItemContent current_content() const;
    // Shows the latest report; nothing when it changes nothing the icon shows.
    void refresh();

    std::optional<shell::AppHandle> m_app;
    std::unique_ptr<shell::StatusItemExport> m_export;
    shell::StatusItemContent m_shown;
    // Work posted to the main thread checks that the service is still there.
    shell::Liveness m_liveness;
    PlaybackWatch m_playback_watch;
    NowPlayingWatch m_now_playing_watch;
};

}
