#pragma once

// Keeping the computer from suspending itself while the user is idle: a
// request the desktop honours for as long as its handle lives.

namespace tessaly::shell {

// Dropping it withdraws the request, also one the desktop has not answered yet.
class SuspendInhibition {
public:
    virtual ~SuspendInhibition() = default;
};

}
