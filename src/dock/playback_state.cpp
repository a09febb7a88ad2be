/*
 * Keeps the process-wide playback record and tells watchers when it is replaced. The record sits
 * in a PoisoningLock and the watcher list behind a mutex of its own; update_playback_state() takes
 * them one after the other, not nested.
 */
#include "dock/playback_state.h"

#include <mutex>
#include <vector>

namespace tessaly::dock {

namespace {

struct Watchers {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::function<void(DockPlaybackState)>>> list;
};

Watchers& watchers()
{
    static Watchers instance;
    return instance;
}

}

DockPlaybackState PlaybackStateStore::snapshot()
{
    return m_state.with([](DockPlaybackState& state) { return state; }).value_or(DockPlaybackState {});
}

bool PlaybackStateStore::replace(DockPlaybackState state)
{
    return m_state.with([&](DockPlaybackState& stored) { stored = state; }).has_value();
}

PlaybackStateStore& PLAYBACK_STATE()
{
    // A function-local static is created once, also under concurrent first use.
    static PlaybackStateStore instance;
    return instance;
}

void update_playback_state(DockPlaybackState state)
{
    // A poisoned lock refuses the write, and watchers are not told of a state that was not stored.
    if (!PLAYBACK_STATE().replace(state))
        return;
    std::vector<std::shared_ptr<std::function<void(DockPlaybackState)>>> current;
    {
        std::lock_guard lock(watchers().mutex);
        current = watchers().list;
    }
    // The copied list is called without the mutex held, so a watcher may add or drop watches.
    for (const auto& watcher : current)
        (*watcher)(state);
}

DockPlaybackState playback_state()
{
    return PLAYBACK_STATE().snapshot();
}

PlaybackWatch watch_playback_state(std::function<void(DockPlaybackState)> changed)
{
    auto watcher = std::make_shared<std::function<void(DockPlaybackState)>>(std::move(changed));
    {
        std::lock_guard lock(watchers().mutex);
        watchers().list.push_back(watcher);
    }
    // shared_ptr runs its deleter even for a null pointer, and that removes the entry; the watch
    // therefore compares equal to null while it is active.
    return std::shared_ptr<void>(nullptr, [watched = watcher.get()](void*) {
        std::lock_guard lock(watchers().mutex);
        std::erase_if(watchers().list, [&](const auto& entry) { return entry.get() == watched; });
    });
}

}
