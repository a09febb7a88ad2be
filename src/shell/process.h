#pragma once

// The running process itself.

#include "shell/result.h"

#include <string>
#include <vector>

namespace tessaly::shell {

// The path of the running executable.
Result<std::string> current_executable();

// The process's own argument list, program path first.
std::vector<std::string> process_arguments();

// Starts the executable with the arguments as a new, independent process and
// does not wait for it.
Result<void> spawn_detached(const std::string& executable, const std::vector<std::string>& arguments);

}
