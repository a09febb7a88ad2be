#pragma once

// The configuration in the form the window shell takes it.

#include "config/config.h"
#include "session/launch_options.h"
#include "shell/context.h"

namespace tessaly::app {

// A hidden start creates the main window unshown and unfocused; everything
// else (its page, its saved place) is as in a shown start.
shell::Context make_context(const config::Config&, session::WindowStart = session::WindowStart::Shown);

}
