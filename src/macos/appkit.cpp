/*
 * Builds menus, the shared application and the process's activity list from reference-counted
 * objects. Titles, menu items, the delegate and activity tokens are retained by whatever stores
 * them and released when replaced, removed or destroyed. A menu choice must pass isItemEnabled
 * before it is sent as a message. Activity changes are made under a mutex and announced after it
 * is unlocked, so a watcher can read the list from its callback.
 */
#include "macos/appkit.h"

#include "text/text.h"

#include <algorithm>

namespace tessaly::macos {

namespace {

Class class_named(std::string_view name)
{
    return objc_lookUpOrCreateClass(name, NSObjectClass());
}

}

Class NSObjectClass()
{
    // The root has no superclass, which is where a method lookup that climbs this far ends.
    return objc_lookUpOrCreateClass("NSObject", nullptr);
}

NSString::NSString(std::string text)
    : objc_object(class_named("NSString"))
    , m_text(std::move(text))
{
}

NSString* NSString::alloc_initWithBytes(const void* bytes, std::size_t length, unsigned long encoding)
{
    std::string_view text(static_cast<const char*>(bytes), length);
    if (encoding != NSUTF8StringEncoding || !text::is_valid_utf8(text))
        return nullptr;
    return objc_new<NSString>(std::string(text));
}

NSMenuItem::NSMenuItem()
    : objc_object(class_named("NSMenuItem"))
{
}

NSMenuItem::~NSMenuItem()
{
    objc_release(m_title);
}

NSMenuItem* NSMenuItem::alloc_init()
{
    return objc_new<NSMenuItem>();
}

NSMenuItem* NSMenuItem::separatorItem()
{
    auto* item = objc_new<NSMenuItem>();
    item->m_separator = YES;
    item->m_enabled = NO;
    // The creating reference goes to the pool, so the item outlives the pool only if someone
    // retains it, as addItem does.
    objc_autorelease(item);
    return item;
}

void NSMenuItem::setTitle(NSString* title)
{
    // Retaining first matters when the same string is set again: if the item held its last
    // reference, releasing first would destroy it.
    objc_retain(title);
    objc_release(m_title);
    m_title = title;
}

std::string NSMenuItem::title() const
{
    return m_title ? m_title->UTF8String() : std::string();
}

NSMenu::NSMenu()
    : objc_object(class_named("NSMenu"))
{
}

NSMenu::~NSMenu()
{
    for (auto* item : m_items)
        objc_release(item);
}

NSMenu* NSMenu::alloc_init()
{
    return objc_new<NSMenu>();
}

void NSMenu::addItem(NSMenuItem* item)
{
    if (!item)
        return;
    objc_retain(item);
    m_items.push_back(item);
}

NSMenuItem* NSMenu::itemAtIndex(long index) const
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}

BOOL NSMenu::isItemEnabled(long index) const
{
    auto* item = itemAtIndex(index);
    if (!item || item->isSeparatorItem())
        return NO;
    if (!m_autoenables)
        return item->isEnabled();
    // The item's own enabled flag is not read in this mode. A nil target has no class, so it gives
    // NO.
    return item->action() && class_respondsToSelector(object_getClass(item->target()), item->action());
}

BOOL NSMenu::performActionForItemAtIndex(long index)
{
    if (!isItemEnabled(index))
        return NO;
    auto* item = itemAtIndex(index);
    // With auto-enabling off, an item can be enabled without an action or a target, so both are
    // checked before sending.
    if (!item->action() || !item->target())
        return NO;
    objc_msgSend<void, id>(item->target(), item->action(), item);
    return YES;
}

NSApplication::NSApplication()
    : objc_object(class_named("NSApplication"))
{
}

NSApplication::~NSApplication()
{
    objc_release(m_delegate);
}

NSApplication* NSApplication::sharedApplication()
{
    // Lives as long as the process, like AppKit's.
    static NSApplication* application = objc_new<NSApplication>();
    return application;
}

id NSApplication::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void NSApplication::setDelegate(id delegate)
{
    objc_retain(delegate);
    id previous = nil;
    {
        std::lock_guard lock(m_mutex);
        previous = m_delegate;
        m_delegate = delegate;
    }
    // Released outside the lock because the last release runs the delegate's destructor, which
    // would deadlock if it called delegate() with the mutex held.
    objc_release(previous);
}

namespace {

class NSActivity final : public objc_object {
public:
    NSActivity()
        : objc_object(class_named("NSActivity"))
    {
    }
};

}

NSProcessInfo::NSProcessInfo()
    : objc_object(class_named("NSProcessInfo"))
{
}

NSProcessInfo* NSProcessInfo::processInfo()
{
    static NSProcessInfo* info = objc_new<NSProcessInfo>();
    return info;
}

id NSProcessInfo::beginActivityWithOptions_reason(NSActivityOptions options, NSString* reason)
{
    // This first reference is the caller's and the list takes a second, so ending the activity
    // does not destroy a token the caller still holds.
    id token = objc_new<NSActivity>();
    {
        std::lock_guard lock(m_mutex);
        // The system keeps its own reference while the activity runs.
        m_activities.emplace_back(objc_retain(token), NSActivityRecord { options, reason ? reason->UTF8String() : "" });
    }
    notify();
    return token;
}

void NSProcessInfo::endActivity(id activity)
{
    id ended = nil;
    {
        std::lock_guard lock(m_mutex);
        // Tokens are matched by address alone. Nil or a token already ended is not found, and then
        // no watcher is called.
        auto found = std::find_if(
            m_activities.begin(), m_activities.end(), [&](const auto& entry) { return entry.first == activity; });
        if (found == m_activities.end())
            return;
        ended = found->first;
        m_activities.erase(found);
    }
    objc_release(ended);
    notify();
}

std::vector<NSActivityRecord> NSProcessInfo::activities() const
{
    std::lock_guard lock(m_mutex);
    std::vector<NSActivityRecord> records;
    for (const auto& [token, record] : m_activities)
        records.push_back(record);
    return records;
}

bool NSProcessInfo::preventsAppNap() const
{
    auto records = activities();
    return std::any_of(records.begin(), records.end(), [](const auto& record) {
        // The whole mask must be present, not just part of it. NSActivityUserInitiated,
        // 0x00FFFFFF, covers the mask 0x00EFFFFF and counts; NSActivityIdleSystemSleepDisabled
        // alone, 0x00100000, shares no bit with it and does not.
        return (record.options & NSActivityUserInitiatedAllowingIdleSystemSleep)
            == NSActivityUserInitiatedAllowingIdleSystemSleep;
    });
}

// The returned pointer holds null, so it tests false even while the watch is active. Its deleter
// still runs when the last copy goes, and finds the watcher to remove by its address.
NSProcessInfo::ActivityWatch NSProcessInfo::watchActivities(std::function<void()> changed)
{
    auto watcher = std::make_shared<std::function<void()>>(std::move(changed));
    {
        std::lock_guard lock(m_mutex);
        m_watchers.push_back(watcher);
    }
    (*watcher)();
    // The watch ends when the caller drops it; the list forgets it then.
    return std::shared_ptr<void>(nullptr, [this, watched = watcher.get()](void*) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_watchers, [&](const auto& entry) { return entry.get() == watched; });
    });
}

void NSProcessInfo::notify()
{
    std::vector<std::shared_ptr<std::function<void()>>> watchers;
    {
        std::lock_guard lock(m_mutex);
        // The copy lets callbacks run without the lock, and its shared pointers keep a function
        // alive if its watch is dropped during the call.
        watchers = m_watchers;
    }
    for (const auto& watcher : watchers)
        (*watcher)();
}

}
