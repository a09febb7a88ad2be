#pragma once

// The script bridge's own services, registered before the program's.

#include "shell/service.h"

#include <memory>
#include <vector>

namespace tessaly::shell {

std::vector<std::unique_ptr<Service>> builtin_services();

}
