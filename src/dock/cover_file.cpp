/*
 * Holds one process-wide cover path and tells watchers when it changes. An update stores the path
 * and copies the watcher list under the lock, then calls the watchers after releasing it, so they
 * may use these functions themselves.
 */
#include "dock/cover_file.h"

#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace tessaly::dock {

namespace {

using Watcher = std::function<void(const std::optional<std::string>&)>;

struct CoverFileStore {
    std::mutex mutex;
    std::optional<std::string> value;
    std::list<std::shared_ptr<Watcher>> watchers;
};

CoverFileStore& store()
{
    static CoverFileStore instance;
    return instance;
}

}

void update_cover_file(std::optional<std::string> path)
{
    std::vector<std::shared_ptr<Watcher>> watchers;
    {
        std::lock_guard lock(store().mutex);
        if (store().value == path)
            return;
        store().value = path;
        // The copies share ownership, so a watcher removed during the round stays alive, and may
        // still be called once.
        watchers.assign(store().watchers.begin(), store().watchers.end());
    }
    for (const auto& watcher : watchers)
        (*watcher)(path);
}

std::optional<std::string> cover_file()
{
    std::lock_guard lock(store().mutex);
    return store().value;
}

CoverFileWatch watch_cover_file(Watcher changed)
{
    auto watcher = std::make_shared<Watcher>(std::move(changed));
    {
        std::lock_guard lock(store().mutex);
        store().watchers.push_back(watcher);
    }
    // The handle's deleter unregisters the watcher when the last copy goes.
    return CoverFileWatch(watcher.get(), [watcher](void*) {
        std::lock_guard lock(store().mutex);
        store().watchers.remove(watcher);
    });
}

}
