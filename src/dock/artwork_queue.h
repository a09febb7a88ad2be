#pragma once

// One cover fetch at a time. A page that changes tracks faster than covers
// arrive (or names addresses that never answer) gets one fetch running and
// at most one waiting, the newest; what it asked for in between is never
// fetched.

#include "shell/result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly::dock {

class ArtworkQueue : public std::enable_shared_from_this<ArtworkQueue> {
public:
    // Runs work off the caller's thread.
    using Start = std::function<void(std::function<void()>)>;
    // Fetches one address; blocking.
    using Fetch = std::function<shell::Result<std::string>(const std::string& url)>;
    // Called on the fetching thread with each finished fetch.
    using Done = std::function<void(const std::string& url, const shell::Result<std::string>&)>;

    static std::shared_ptr<ArtworkQueue> create(Start, Fetch, Done);

    // Fetches `url` now when nothing is being fetched, else once the running
    // fetch ends, in place of whatever waited.
    void request(std::string url);

    // Drops the waiting address, if any; a running fetch ends on its own.
    void clear_waiting();

    // For tests.
    bool busy() const;

private:
    ArtworkQueue(Start, Fetch, Done);
    void work(std::string url);

    Start m_start;
    Fetch m_fetch;
    Done m_done;
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::optional<std::string> m_waiting;
};

}
