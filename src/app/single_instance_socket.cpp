#include "app/single_instance_socket.h"

#include "shell/peer_user.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tessaly::app {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_error(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> socket_address(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool is_own_socket(const struct stat& info)
{
    return S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

bool send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        auto sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

Claim independent(std::string reason)
{
    return { Claim::Outcome::Independent, shell::UniqueFd(), std::move(reason) };
}

// Nothing when no instance listens at the path.
std::optional<Claim> hand_over(const std::string& path, const sockaddr_un& address, std::string_view message)
{
    shell::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return independent(system_error("cannot create a socket"));
    // Bounds both the connection (when the listener's queue is full) and the write.
    timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(hand_over_timeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((hand_over_timeout.count() % 1000) * 1000);
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT)
            return std::nullopt;
        return independent(system_error("cannot connect to " + path));
    }
    if (shell::peer_user(fd.get()) != geteuid())
        return independent("the instance at " + path + " runs as another user");
    // A launch whose message could not be delivered is not folded into the
    // other instance: it goes on by itself rather than losing its link.
    if (!send_all(fd.get(), message))
        return independent(system_error("cannot hand the launch over to " + path));
    return Claim { Claim::Outcome::HandedOver, shell::UniqueFd(), {} };
}

Claim bind_listening(const std::string& path, const sockaddr_un& address)
{
    shell::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return independent(system_error("cannot create a socket"));
    // On Linux the file that bind() creates takes the socket's own mode, so it
    // is never open to other users, not even for a moment.
    if (fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        return independent(system_error("cannot restrict the socket"));
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return independent(system_error("cannot bind " + path));
    if (listen(fd.get(), SOMAXCONN) != 0) {
        auto reason = system_error("cannot listen on " + path);
        unlink(path.c_str());
        return independent(reason);
    }
    return { Claim::Outcome::Listening, std::move(fd), {} };
}

}

Claim claim_single_instance(const std::string& path, std::string_view message)
{
    auto address = socket_address(path);
    if (!address)
        return independent("the socket path is too long: " + path);

    struct stat found { };
    if (lstat(path.c_str(), &found) == 0) {
        if (!is_own_socket(found))
            return independent(path + " is not a socket of this user");
        if (auto handed = hand_over(path, *address, message))
            return std::move(*handed);
        // Nobody listens: a socket left behind by an instance that was killed.
        // Remove it only while it is still the file examined above.
        struct stat again { };
        if (lstat(path.c_str(), &again) == 0 && is_own_socket(again) && again.st_dev == found.st_dev
            && again.st_ino == found.st_ino)
            unlink(path.c_str());
    } else if (errno != ENOENT) {
        return independent(system_error("cannot examine " + path));
    }
    return bind_listening(path, *address);
}

SingleInstanceListener::SingleInstanceListener(std::string path, shell::UniqueFd listening, Receiver received)
    : m_path(std::move(path))
    , m_listening(std::move(listening))
    , m_received(std::move(received))
{
    struct stat bound { };
    if (lstat(m_path.c_str(), &bound) == 0 && is_own_socket(bound)) {
        m_device = bound.st_dev;
        m_inode = bound.st_ino;
        m_bound_file_known = true;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        // A listener that could never be stopped is worse than none: launches
        // would queue up unheard. Give the path up instead.
        m_listening.reset();
        remove_socket_file();
        m_bound_file_known = false;
        return;
    }
    m_wake_read = shell::UniqueFd(wake[0]);
    m_wake_write = shell::UniqueFd(wake[1]);
    // Accepting goes on until the queue is empty, never waiting on it.
    fcntl(m_listening.get(), F_SETFL, fcntl(m_listening.get(), F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { listen(); });
}

SingleInstanceListener::~SingleInstanceListener()
{
    // Closing the write end wakes the listener, which then ends.
    m_wake_write.reset();
    if (m_thread.joinable())
        m_thread.join();
    m_listening.reset();
    remove_socket_file();
}

struct SingleInstanceListener::Connection {
    shell::UniqueFd fd;
    Clock::time_point deadline;
    std::string message;
};

void SingleInstanceListener::listen()
{
    pthread_setname_np(pthread_self(), "single-instance");
    // In order of acceptance, so the oldest is the first to give way.
    std::vector<Connection> connections;
    while (true) {
        auto now = Clock::now();
        std::erase_if(connections, [now](const Connection& connection) { return connection.deadline <= now; });
        int timeout = -1;
        if (!connections.empty()) {
            auto next = std::min_element(
                connections.begin(), connections.end(), [](const Connection& a, const Connection& b) {
                    return a.deadline < b.deadline;
                })->deadline;
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
        }
        std::vector<pollfd> watched;
        watched.push_back({ m_wake_read.get(), POLLIN, 0 });
        watched.push_back({ m_listening.get(), POLLIN, 0 });
        for (const auto& connection : connections)
            watched.push_back({ connection.fd.get(), POLLIN, 0 });
        if (poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents != 0)
            return;
        // Ready connections first, while they still match what was polled.
        std::vector<Connection> open;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (watched[i + 2].revents != 0 && read_from(connections[i]))
                continue;
            open.push_back(std::move(connections[i]));
        }
        connections = std::move(open);
        if (watched[1].revents != 0)
            accept_connections(connections);
    }
}

void SingleInstanceListener::accept_connections(std::vector<Connection>& connections)
{
    // Everything queued, so that a real launch behind many others is read now.
    while (true) {
        shell::UniqueFd fd(accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors, say: pause instead of spinning on a queue
            // that stays readable, and keep listening.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                pollfd wake { m_wake_read.get(), POLLIN, 0 };
                poll(&wake, 1, 100);
            }
            return;
        }
        if (shell::peer_user(fd.get()) != geteuid())
            continue;
        Connection connection { std::move(fd), Clock::now() + second_launch_read_timeout, {} };
        // A second launch has usually written and closed before it is accepted.
        if (read_from(connection))
            continue;
        if (connections.size() >= max_open_second_launches)
            connections.erase(connections.begin());
        connections.push_back(std::move(connection));
    }
}

bool SingleInstanceListener::read_from(Connection& connection)
{
    char chunk[65536];
    while (true) {
        auto got = read(connection.fd.get(), chunk, sizeof(chunk));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
        if (got == 0)
            break;
        if (connection.message.size() + static_cast<std::size_t>(got) > max_second_launch_message)
            return true;
        connection.message.append(chunk, static_cast<std::size_t>(got));
    }
    connection.fd.reset();

    auto launch = decode_second_launch(connection.message);
    if (!launch)
        return true;
    try {
        m_received(std::move(*launch));
    } catch (...) {
        // Whatever the receiver does wrong, the next launch is still heard.
    }
    return true;
}

void SingleInstanceListener::remove_socket_file()
{
    struct stat found { };
    if (m_bound_file_known && lstat(m_path.c_str(), &found) == 0 && is_own_socket(found) && found.st_dev == m_device
        && found.st_ino == m_inode)
        unlink(m_path.c_str());
}

}
