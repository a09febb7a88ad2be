#pragma once

// Running a system command and waiting for it.

#include "shell/result.h"

#include <string>
#include <vector>

namespace tessaly::update {

// Runs argv (the program found on PATH) with the process's environment and
// returns its exit status; an error when it could not start or was killed.
shell::Result<int> run_command(const std::vector<std::string>& argv);

}
