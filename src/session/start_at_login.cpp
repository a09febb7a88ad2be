/*
 * Turns starting at login on and off and keeps the tick of a menu item in line with it. With the
 * entry mechanism the state is read from the disk at each question and changed by writing or
 * unlinking one file; with the portal it is the last answer, kept under the mutex. A choice in the
 * menu goes through toggle(), which flips the entry at once or asks the desktop and finishes in a
 * callback, and both ways end in refresh().
 */
#include "session/start_at_login.h"

#include "session/launch_options.h"
#include "shell/paths.h"
#include "shell/private_folder.h"
#include "shell/process.h"
#include "state/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace tessaly::session {

namespace {

void tell(const shell::Error& error)
{
    std::cerr << "Tessaly: Start at Login: " << error.message() << std::endl;
}

}

bool in_flatpak_sandbox()
{
    // Flatpak puts this file at the root of every sandbox it makes.
    return ::access("/.flatpak-info", F_OK) == 0;
}

StartAtLogin::StartAtLogin(
    std::optional<std::string> entry_path, AutostartIdentity identity, AutostartMechanism mechanism)
    : m_entry_path(std::move(entry_path))
    , m_identity(std::move(identity))
    , m_mechanism(mechanism)
{
}

std::shared_ptr<StartAtLogin> StartAtLogin::for_process(std::string name, std::string identifier)
{
    // Stays empty when the configuration folder cannot be resolved; the object is still made, and
    // with the entry mechanism is_enabled() then answers false and set_enabled() an error.
    std::optional<std::string> path;
    auto sources = shell::paths::DirectorySources::from_process(identifier);
    if (auto config = shell::paths::resolve_directory(shell::paths::BaseDirectory::Config, sources))
        path = autostart_entry_path(config.value(), identifier);
    auto executable = shell::current_executable();
    return std::make_shared<StartAtLogin>(std::move(path),
        AutostartIdentity { std::move(name), std::move(identifier), executable ? executable.value() : std::string() },
        in_flatpak_sandbox() ? AutostartMechanism::BackgroundPortal : AutostartMechanism::Entry);
}

bool StartAtLogin::is_enabled() const
{
    if (m_mechanism == AutostartMechanism::BackgroundPortal) {
        std::lock_guard lock(m_mutex);
        return m_portal_granted;
    }
    if (!m_entry_path)
        return false;
    // lstat() does not follow the link, so one whose target is missing passes too; the stream
    // below then fails to open and the text is empty.
    struct stat status { };
    // An entry the user replaced by a link counts as there, as the desktop sees it.
    if (::lstat(m_entry_path->c_str(), &status) != 0)
        return false;
    // Desktops turn an entry off in its text rather than removing it; one
    // that cannot be read is taken as it stands.
    std::ifstream file(*m_entry_path);
    std::string text(std::istreambuf_iterator<char>(file), {});
    return !autostart_entry_turned_off(text);
}

shell::Result<void> StartAtLogin::set_enabled(bool enabled)
{
    if (m_mechanism == AutostartMechanism::BackgroundPortal)
        return shell::Error("only the desktop's Background portal can start a sandboxed program at login");
    if (!m_entry_path)
        return shell::Error("the configuration folder is not known");
    const auto& path = *m_entry_path;
    if (!enabled) {
        // The entry may vanish between the caller's check and this call; ENOENT then means that
        // the wish is already fulfilled.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return shell::Error("failed to remove " + path + ": " + std::strerror(errno));
        return {};
    }
    // The text comes first, so that a failure to make it leaves the disk as it was.
    TRY(auto text, autostart_entry_text(m_identity));
    TRY_VOID(shell::create_private_folders(shell::paths::dirname(path)));
    return state::write_state_file(path, text);
}

std::shared_ptr<shell::MenuItem> StartAtLogin::make_menu_item()
{
    shell::ItemOptions options;
    options.checked = is_enabled();
    auto item = shell::MenuItem::check(std::string(start_at_login_item), "Start at Login", options);
    // Taken only after is_enabled() has run, which locks the same mutex under the portal.
    std::lock_guard lock(m_mutex);
    m_item = item;
    return item;
}

void StartAtLogin::refresh() const
{
    std::shared_ptr<shell::MenuItem> item;
    {
        // The block ends the lock before is_enabled() below, which would otherwise wait for itself
        // under the portal.
        std::lock_guard lock(m_mutex);
        item = m_item.lock();
    }
    // The item is shown, so it exists: setting its mark cannot fail.
    if (item)
        (void)item->set_checked(is_enabled());
}

void StartAtLogin::flip_entry()
{
    if (auto changed = set_enabled(!is_enabled()); !changed)
        tell(changed.error());
    // Runs after a failure too, so that the tick follows the file and not the wish.
    refresh();
}

void StartAtLogin::toggle(const shell::AppHandle& app)
{
    if (m_mechanism == AutostartMechanism::Entry) {
        flip_entry();
        return;
    }
    bool wanted = !is_enabled();
    // Until the desktop answers, the tick shows what was so before.
    refresh();
    shell::AutostartRequest request { wanted, { m_identity.executable, std::string(hidden_option) },
        "Start " + m_identity.name + " hidden when you log in" };
    // The answer may come when this object is gone, so the callback holds it weakly.
    app.request_autostart(request, [weak = weak_from_this()](shell::Result<bool> granted) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!granted) {
            tell(granted.error());
        } else {
            // A failed request leaves the last answer standing. The lock must end before
            // refresh(), which takes it again.
            std::lock_guard lock(self->m_mutex);
            self->m_portal_granted = granted.value();
        }
        self->refresh();
    });
}

}
