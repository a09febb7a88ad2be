#pragma once

// The user at the other end of a connected Unix-domain socket.

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace tessaly::shell {

// The user the process at the other end ran as when it connected or listened;
// nothing when the socket cannot tell.
inline std::optional<uid_t> peer_user(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

}
