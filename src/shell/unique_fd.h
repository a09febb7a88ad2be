#pragma once

// Owns one file descriptor and closes it when it goes.

#include <unistd.h>

#include <utility>

namespace tessaly::shell {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Closes now, for callers that must know whether closing worked (a write
    // can fail only at the close).
    int close()
    {
        int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

    // Gives the descriptor up to a new owner (a GSocket, say).
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

}
