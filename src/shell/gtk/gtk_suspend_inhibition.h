#pragma once

// Idle-suspend inhibition through the desktop portal
// (org.freedesktop.portal.Inhibit), or GTK's application inhibit (the
// session manager) where no portal answers.

#include "shell/suspend_inhibition.h"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::shell::gtk {

std::unique_ptr<SuspendInhibition> inhibit_suspend(const std::string& reason, std::function<void()> unavailable);

}
