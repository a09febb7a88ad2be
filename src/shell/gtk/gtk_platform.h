#pragma once

// The window shell on GTK 3 and WebKitGTK. This header is free of toolkit
// types so that main.cpp can pick the backend without including GTK.

#include "shell/platform.h"

#include <memory>

namespace tessaly::shell::gtk {

std::unique_ptr<Platform> create_platform();

}
