#pragma once

// The session bus that the program's web processes see: a stand-in of the
// program's own, not the desktop's. WebKitGTK's web process offers every page
// that plays as a media player of its own on the session bus; the desktop
// would list the program twice, and media keys might go to the player that
// carries none of the program's controls. The web process needs nothing else
// there (WebKit hands it the accessibility bus separately), so it is given a
// bus that answers for itself, grants every name and routes nothing.
// A renderer taken over by a page must not cost the program memory through
// it: a client of another user is refused, a message over 4 MiB closes
// its connection before it is read, and a closed connection is let go at
// once.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace tessaly::shell::gtk {

class EngineBus {
public:
    // Connects the program to the desktop's bus first (when the session has
    // one), then starts the stand-in and points the environment that child
    // processes inherit at it. Nothing when it cannot start: the web
    // processes then see the desktop's bus as before, and a line on standard
    // error says why.
    // Its socket lives in a private folder named after `identifier` in the
    // user's runtime folder, removed when the program ends.
    static std::unique_ptr<EngineBus> start(const std::string& identifier);
    ~EngineBus();
    EngineBus(const EngineBus&) = delete;
    EngineBus& operator=(const EngineBus&) = delete;

    // Gives a program the desktop opens (a browser, a file manager) the
    // desktop's bus.
    void use_desktop_bus(GAppLaunchContext*) const;

    // Puts the desktop's bus back into the environment, for a restart.
    void restore_environment() const;

    struct State;

private:
    explicit EngineBus(std::unique_ptr<State>);
    std::unique_ptr<State> m_state;
};

}
