#include "dock/artwork_queue.h"

#include <exception>
#include <utility>

namespace tessaly::dock {

std::shared_ptr<ArtworkQueue> ArtworkQueue::create(Start start, Fetch fetch, Done done)
{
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
        m_running = true;
    }
    m_start([self = shared_from_this(), url = std::move(url)]() mutable { self->work(std::move(url)); });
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

void ArtworkQueue::work(std::string url)
{
    for (;;) {
        shell::Result<std::string> fetched = shell::Error("artwork " + url + " could not be fetched");
        try {
            fetched = m_fetch(url);
            m_done(url, fetched);
        } catch (const std::exception&) {
            // A fetch that threw leaves the queue ready for the next address.
        }
        std::lock_guard lock(m_mutex);
        if (!m_waiting) {
            m_running = false;
            return;
        }
        url = std::exchange(m_waiting, std::nullopt).value();
    }
}

}
