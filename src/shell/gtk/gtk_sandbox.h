#pragma once

// WebKitGTK's web-process sandbox: every page's renderer runs under
// bubblewrap, in namespaces of its own, seeing only what WebKit lets it see.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace tessaly::shell::gtk {

// Why the sandbox cannot start on this system, or nothing when it can:
// bubblewrap is run once the way WebKit will run it.
std::optional<std::string> sandbox_unavailable();

// Turns the sandbox on for `context` when it can start; otherwise writes one
// line on standard error and leaves it off, so that pages still load. Must
// run before the context starts its first web process.
void enable_web_process_sandbox(WebKitWebContext* context);

}
