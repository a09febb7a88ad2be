#pragma once

// The program's entry point and spine.

#include "session/launch_options.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "shell/platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

inline constexpr int fatal_exit_status = 101;

// What the process was started with. run() gives the real values; a test
// gives its own. Without a socket path there is no single-instance guard, so
// that a test can never hand itself over to a running program.
struct Launch {
    // Program path first.
    std::vector<std::string> arguments;
    std::optional<std::string> single_instance_socket;
};

// Registers the shared state, the platform services and the handlers, in the
// fixed order, on a builder for the given backend.
shell::Builder make_builder(std::unique_ptr<shell::Platform>, Launch = {});

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it. Ends the process with status 101 when that fails.
shell::Context create_context(session::WindowStart = session::WindowStart::Shown);

// The same with another way to build it; create_context() uses the
// configuration compiled in.
shell::Context create_context(const std::function<shell::Context()>& build);

// Runs the program on the backend until it quits. A start-up failure prints
// one line on standard error and ends the process with status 101.
void run(std::unique_ptr<shell::Platform>);

}
