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
#include <stop_token>
#include <string>

namespace tessaly::dock {

class ArtworkQueue : public std::enable_shared_from_this<ArtworkQueue> {
public:
    // Fetches one address; blocking, until done or until `stop` is requested.
    using Fetch = std::function<shell::Result<std::string>(const std::string& url, std::stop_token stop)>;
    // One fetch to run off the caller's thread.
    using Work = std::function<shell::Result<std::string>(std::stop_token)>;
    using Finished = std::function<void(shell::Result<std::string>)>;
    // Runs `work` as a task and hands its result to `finished` (the program's
    // runner does so on the main thread).
    using Start = std::function<void(Work work, Finished finished)>;
    // Called with each finished fetch, where Start hands it over.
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
    void launch(std::string url);
    void finished(const std::string& url, const shell::Result<std::string>& fetched);

    Start m_start;
    Fetch m_fetch;
    Done m_done;
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::optional<std::string> m_waiting;
};

}
