#pragma once

// The ways a desktop may hold off idle suspend, each a D-Bus request on the
// session bus. inhibit_suspend asks them one after another until one holds.
// Each way answers once, on the main thread and never before it returns:
// held or not (refused, failed, absent or silent). Dropping the handle
// withdraws the request, also one not answered yet, and silences its answer.

#include "shell/suspend_inhibition.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace tessaly::shell::gtk {

using InhibitAnswered = std::function<void(bool held)>;

// org.freedesktop.portal.Inhibit, suspend only: held once the request's
// Response says 0, until the request is closed.
std::unique_ptr<SuspendInhibition> inhibit_through_portal(GDBusConnection*, const std::string& reason, InhibitAnswered);
// GNOME's session manager (org.gnome.SessionManager), the service behind
// GTK's application inhibit: held while its cookie is.
std::unique_ptr<SuspendInhibition> inhibit_through_session_manager(
    GDBusConnection*, const std::string& reason, InhibitAnswered);
// org.freedesktop.PowerManagement.Inhibit, served by Xfce's and KDE's power
// managers: held while its cookie is.
std::unique_ptr<SuspendInhibition> inhibit_through_power_manager(
    GDBusConnection*, const std::string& reason, InhibitAnswered);

// Timeouts for a service that hangs: each way gives up after this long, so
// that the next one is asked while the music still plays.
inline constexpr int inhibit_answer_timeout_ms = 5000;

}
