#pragma once

// "Start at Login": the autostart entry on disk and the menu item that shows
// whether it is there. The file is the truth: the user may remove the entry
// in the desktop's settings at any time, so the item is read anew whenever
// its menu opens and after each change.

#include "session/autostart_entry.h"
#include "shell/app_handle.h"
#include "shell/menu.h"
#include "shell/platform.h"
#include "shell/result.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly::session {

inline constexpr std::string_view start_at_login_item = "start_at_login";

// How the desktop is asked to start the program.
enum class AutostartMechanism {
    // The XDG autostart entry, which the session reads at login.
    Entry,
    // Inside a sandbox (Flatpak) the autostart folder is the sandbox's own,
    // which the host never reads: the desktop's Background portal keeps the
    // host's entry instead. Nothing can read that back, so the tick shows the
    // portal's last answer in this run.
    BackgroundPortal,
};

// Whether the program runs in a Flatpak sandbox.
bool in_flatpak_sandbox();

// Shared state. Safe from any thread, except toggle().
class StartAtLogin : public std::enable_shared_from_this<StartAtLogin> {
public:
    // The entry at `entry_path` that starts `identity.executable`; without a
    // path (no configuration folder is known) nothing can be written.
    StartAtLogin(std::optional<std::string> entry_path, AutostartIdentity identity,
        AutostartMechanism = AutostartMechanism::Entry);

    // For the running program: the user's configuration folder and the
    // running executable, and the portal inside a sandbox.
    static std::shared_ptr<StartAtLogin> for_process(std::string name, std::string identifier);

    const std::optional<std::string>& entry_path() const { return m_entry_path; }

    // Whether the entry exists now and is not turned off in its text (with
    // the portal: its last answer).
    bool is_enabled() const;
    // Writes the entry, or removes it. Removing an entry that is not there
    // succeeds. Not for the portal, which only the application can ask.
    shell::Result<void> set_enabled(bool);

    // The check item that shows the state, ticked as the entry is now.
    std::shared_ptr<shell::MenuItem> make_menu_item();
    // Ticks the item as the entry is now.
    void refresh() const;

    // The user chose the item: flip_entry(), or with the portal, asks it and
    // shows its answer. A failure is told on standard error; the tick still
    // shows what is so. Main thread.
    void toggle(const shell::AppHandle&);
    // Writes the entry when there is none, else removes it, then ticks the
    // item as the entry is now.
    void flip_entry();

private:
    std::optional<std::string> m_entry_path;
    AutostartIdentity m_identity;
    AutostartMechanism m_mechanism;
    mutable std::mutex m_mutex;
    std::weak_ptr<shell::MenuItem> m_item;
    bool m_portal_granted = false;
};

}
