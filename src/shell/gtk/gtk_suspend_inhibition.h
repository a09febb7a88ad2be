#pragma once

// Idle-suspend inhibition: the desktop portal (org.freedesktop.portal.Inhibit)
// first, then GNOME's session manager, then the freedesktop power-management
// inhibitor of Xfce's and KDE's power managers, until one of them holds.

#include "shell/suspend_inhibition.h"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::shell::gtk {

// `unavailable` runs on the main thread when none of them holds.
std::unique_ptr<SuspendInhibition> inhibit_suspend(const std::string& reason, std::function<void()> unavailable);

}
