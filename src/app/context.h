#pragma once

// The configuration in the form the window shell takes it.

#include "config/config.h"
#include "shell/context.h"

namespace tessaly::app {

shell::Context make_context(const config::Config&);

}
