#pragma once

// The socket through which a second launch of the program reaches the first.
//
// The path lies in a directory every user can write to, so nothing found
// there is trusted: a launch connects only to a socket owned by its own user
// whose listener runs as that user, the listening socket is open to its owner
// only, a connection from another user is closed unread, and only the socket
// this process bound is ever removed. Anything else at the path (another
// user's socket, a file, a symbolic link) leaves the program to run as an
// independent instance without the guard.

#include "app/single_instance_message.h"
#include "shell/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessaly::app {

// A message longer than this is dropped whole: a cut-off argument list could
// hand the page a cut-off link. Far above any real command line's link.
inline constexpr std::size_t max_second_launch_message = 1024 * 1024;

// How long one connection may take from its acceptance to its end. A second
// launch writes at once and closes; a client that stalls is dropped then.
// Connections are read side by side, so a stalled one delays no other.
inline constexpr std::chrono::milliseconds second_launch_read_timeout { 2000 };

// At most this many connections are read at once; a newer one replaces the
// oldest, whose launch (written at once on connecting) would long have been
// read whole. Bounds the descriptors and memory a flood of silent clients
// can take from the program.
inline constexpr std::size_t max_open_second_launches = 64;

// How long a second launch waits to connect and to write.
inline constexpr std::chrono::milliseconds hand_over_timeout { 2000 };

struct Claim {
    enum class Outcome {
        // Another instance of this user took the message; this process ends.
        HandedOver,
        // This process is the first instance; `socket` is bound and listening.
        Listening,
        // No guard: the path could not be used, for the reason given.
        Independent,
    };
    Outcome outcome;
    shell::UniqueFd socket;
    std::string reason;
};

// Hands `message` to the instance listening at `path`, or binds the path when
// nothing answers there (taking over a stale socket of this user).
Claim claim_single_instance(const std::string& path, std::string_view message);

// Accepts second launches on a bound socket on a thread of its own until it
// is destroyed; then removes the socket file if it is still the one bound
// here. Connections are read side by side, each within its own deadline, and
// each message that arrives whole, from this user, as UTF-8, goes to
// `received` on the listener's thread as soon as its sender has closed.
class SingleInstanceListener {
public:
    using Receiver = std::function<void(SecondLaunch)>;

    SingleInstanceListener(std::string path, shell::UniqueFd listening, Receiver received);
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

private:
    struct Connection;

    void listen();
    void accept_connections(std::vector<Connection>&);
    // Reads what the connection has; true once it is finished with (the
    // message went to the receiver, or the connection is dropped).
    bool read_from(Connection&);
    void remove_socket_file();

    std::string m_path;
    shell::UniqueFd m_listening;
    Receiver m_received;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_bound_file_known = false;
    shell::UniqueFd m_wake_read;
    shell::UniqueFd m_wake_write;
    std::thread m_thread;
};

}
