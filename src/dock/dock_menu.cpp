#include "dock/dock_menu.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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
    if (!PLAYBACK_STATE().replace(state))
        return;
    std::vector<std::shared_ptr<std::function<void(DockPlaybackState)>>> current;
    {
        std::lock_guard lock(watchers().mutex);
        current = watchers().list;
    }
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
    return std::shared_ptr<void>(nullptr, [watched = watcher.get()](void*) {
        std::lock_guard lock(watchers().mutex);
        std::erase_if(watchers().list, [&](const auto& entry) { return entry.get() == watched; });
    });
}

const DockSelectors& dock_selectors()
{
    static const DockSelectors selectors {
        sel_registerName("applicationDockMenu:"),
        sel_registerName("dockPlayPause:"),
        sel_registerName("dockNext:"),
        sel_registerName("dockPrevious:"),
        sel_registerName("dockToggleShuffle:"),
        sel_registerName("dockToggleRepeat:"),
        sel_registerName("applicationShouldHandleReopen:hasVisibleWindows:"),
    };
    return selectors;
}

NSMenuItem* make_action_item(id target, std::string_view title, SEL action, BOOL enabled)
{
    auto* item = NSMenuItem::alloc_init();
    auto* text = NSString::alloc_initWithBytes(title.data(), title.size(), NSString::NSUTF8StringEncoding);
    item->setTitle(text);
    objc_release(text);
    item->setEnabled(enabled);
    item->setAction(action);
    item->setTarget(target);
    return item;
}

NSMenu* dock_menu_for(DockPlaybackState state, id target)
{
    const auto& sel = dock_selectors();
    auto* menu = NSMenu::alloc_init();
    // Otherwise the menu would decide the enabled flags itself.
    menu->setAutoenablesItems(NO);

    auto* play_pause = make_action_item(target, state.is_playing ? "Pause" : "Play", sel.play_pause, YES);
    auto* next = make_action_item(target, "Next", sel.next, state.has_track);
    auto* previous = make_action_item(target, "Previous", sel.previous, state.has_track);
    auto* shuffle = make_action_item(target, "Shuffle", sel.toggle_shuffle, state.has_track);
    if (state.shuffle_enabled)
        shuffle->setState(NSControlStateValueOn);
    auto* repeat = make_action_item(target, "Repeat", sel.toggle_repeat, state.has_track);
    if (state.repeat_enabled)
        repeat->setState(NSControlStateValueOn);

    menu->addItem(play_pause);
    menu->addItem(next);
    menu->addItem(previous);
    // The separator comes autoreleased: the builder holds no reference to it.
    menu->addItem(NSMenuItem::separatorItem());
    menu->addItem(shuffle);
    menu->addItem(repeat);
    for (auto* item : { play_pause, next, previous, shuffle, repeat })
        objc_release(item);
    return menu;
}

id application_dock_menu(id receiver, SEL, id)
{
    if (!pthread_main_np()) {
        std::fputs("dock menu callback should run on the main thread\n", stderr);
        std::abort();
    }
    auto* menu = dock_menu_for(playback_state(), receiver);
    objc_autorelease(menu);
    return menu;
}

}
