/*
 * Runs fetches one after another through the callbacks given at creation. request launches at once
 * or leaves its address waiting; each result comes back to finished, which reports it and launches
 * the waiting address. The mutex guards only m_running and m_waiting and is never held during a
 * callback.
 */
#include "dock/artwork_queue.h"

#include <exception>
#include <utility>

namespace tessaly::dock {

std::shared_ptr<ArtworkQueue> ArtworkQueue::create(Start start, Fetch fetch, Done done)
{
    // make_shared cannot reach the private constructor. The queue must be owned by a shared_ptr,
    // because launch takes a weak reference to it.
    return std::shared_ptr<ArtworkQueue>(new ArtworkQueue(std::move(start), std::move(fetch), std::move(done)));
}

ArtworkQueue::ArtworkQueue(Start start, Fetch fetch, Done done)
    : m_start(std::move(start))
    , m_fetch(std::move(fetch))
    , m_done(std::move(done))
{
}

void ArtworkQueue::request(std::string url)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            m_waiting = std::move(url);
            return;
        }
        // Claimed under the lock, so two simultaneous requests cannot both launch.
        m_running = true;
    }
    launch(std::move(url));
}

void ArtworkQueue::clear_waiting()
{
    std::lock_guard lock(m_mutex);
    m_waiting.reset();
}

bool ArtworkQueue::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void ArtworkQueue::launch(std::string url)
{
    // The fetch holds nothing of the queue: a queue dropped meanwhile (the
    // program ending) takes no result and starts nothing more.
    std::weak_ptr<ArtworkQueue> weak = weak_from_this();
    m_start(
        [fetch = m_fetch, url](std::stop_token stop) -> shell::Result<std::string> {
            try {
                return fetch(url, std::move(stop));
            } catch (const std::exception& error) {
                // As an Error, the exception travels the normal way to finished, which alone
                // clears m_running.
                return shell::Error("artwork " + url + " could not be fetched: " + error.what());
            }
        },
        [weak, url](shell::Result<std::string> fetched) {
            if (auto self = weak.lock())
                self->finished(url, fetched);
        });
}

void ArtworkQueue::finished(const std::string& url, const shell::Result<std::string>& fetched)
{
    try {
        // m_running is still true here, so a request made from within the callback waits and is
        // picked up just below.
        m_done(url, fetched);
    } catch (const std::exception&) {
        // A cover that could not be shown leaves the queue ready for the next address.
    }
    std::optional<std::string> next;
    {
        std::lock_guard lock(m_mutex);
        next = std::exchange(m_waiting, std::nullopt);
        m_running = next.has_value();
    }
    if (next)
        launch(std::move(*next));
}

}
