#pragma once

// Events the window shell reports to the program's handlers and services.

#include "shell/geometry.h"

#include <memory>
#include <string>
#include <variant>

namespace tessaly::shell {

// A request to close a window. A handler keeps the window alive by calling
// prevent_close() on the request; every copy refers to the same request.
class CloseRequested {
public:
    void prevent_close() const { *m_prevented = true; }
    bool is_close_prevented() const { return *m_prevented; }

private:
    std::shared_ptr<bool> m_prevented = std::make_shared<bool>(false);
};

struct Moved {
    PhysicalPosition position;
};

struct Resized {
    PhysicalSize size;
};

struct Focused {
    bool focused = false;
};

struct ScaleFactorChanged {
    double scale_factor = 1.0;
};

struct Destroyed { };

// The window's web view started or stopped playing sound.
struct AudioPlaying {
    bool playing = false;
};

using WindowEvent = std::variant<CloseRequested, Moved, Resized, Focused, ScaleFactorChanged, Destroyed, AudioPlaying>;

// A page-load notification: Started once a navigation is committed (the new
// document has replaced the old one), Finished once it has loaded.
struct PageLoad {
    enum class Kind { Started, Finished };
    Kind kind = Kind::Started;
    std::string url;
};

// Why a web view's top-level load failed, in the toolkit's own terms
// translated to neutral ones; which of them count as the network's fault is
// decided by the program.
struct PageLoadFailure {
    enum class Cause {
        NameNotResolved,
        ConnectionRefused,
        ConnectionReset,
        TimedOut,
        NoRoute,
        // The server's TLS certificate could not be verified.
        Certificate,
        // The load was stopped or replaced by another one.
        Cancelled,
        Other,
    };
    Cause cause = Cause::Other;
    // The address that could not be loaded.
    std::string url;
    // The toolkit's own description, for the log.
    std::string message;
};

// Why a web view's web process ended.
enum class WebProcessEnd { Crashed, ExceededMemoryLimit, EndedByProgram };

}
