#pragma once

// The application, menu, string and process-information objects that the Dock
// code uses, built on the runtime stand-in of objc_runtime.h. Names and
// reference rules follow AppKit and Foundation: a method that creates an
// object (alloc_init..., objc_new) hands the caller one reference, the
// others hand out none.

#include "macos/objc_runtime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::macos {

Class NSObjectClass();

class NSString final : public objc_object {
public:
    static constexpr unsigned long NSUTF8StringEncoding = 4;
    // nil when the bytes are not text in the encoding (only UTF-8 is known).
    static NSString* alloc_initWithBytes(const void* bytes, std::size_t length, unsigned long encoding);
    explicit NSString(std::string text);
    const std::string& UTF8String() const { return m_text; }

private:
    std::string m_text;
};

using NSControlStateValue = long;
inline constexpr NSControlStateValue NSControlStateValueOff = 0;
inline constexpr NSControlStateValue NSControlStateValueOn = 1;

class NSMenuItem final : public objc_object {
public:
    static NSMenuItem* alloc_init();
    // Autoreleased.
    static NSMenuItem* separatorItem();
    NSMenuItem();
    ~NSMenuItem() override;

    void setTitle(NSString*);
    // The empty text when no title was set.
    std::string title() const;
    void setEnabled(BOOL enabled) { m_enabled = enabled; }
    BOOL isEnabled() const { return m_enabled; }
    void setAction(SEL action) { m_action = action; }
    SEL action() const { return m_action; }
    // The target is not retained, as in AppKit.
    void setTarget(id target) { m_target = target; }
    id target() const { return m_target; }
    void setState(NSControlStateValue state) { m_state = state; }
    NSControlStateValue state() const { return m_state; }
    BOOL isSeparatorItem() const { return m_separator; }

private:
    NSString* m_title = nullptr;
    BOOL m_enabled = YES;
    SEL m_action = nullptr;
    id m_target = nil;
    NSControlStateValue m_state = NSControlStateValueOff;
    BOOL m_separator = NO;
};

class NSMenu final : public objc_object {
public:
    static NSMenu* alloc_init();
    NSMenu();
    ~NSMenu() override;

    // With auto-enabling on, the menu decides each item's enabled state when
    // it opens (here: enabled when its target answers its action); off, the
    // items keep the flags set on them.
    void setAutoenablesItems(BOOL autoenables) { m_autoenables = autoenables; }
    BOOL autoenablesItems() const { return m_autoenables; }
    // The menu keeps its own reference to the item.
    void addItem(NSMenuItem*);
    long numberOfItems() const { return static_cast<long>(m_items.size()); }
    NSMenuItem* itemAtIndex(long index) const;
    // Whether the user could choose the item now.
    BOOL isItemEnabled(long index) const;
    // What a choice of the item does: sends its action to its target with the
    // item as the sender. Answers NO for a disabled item or one with no action.
    BOOL performActionForItemAtIndex(long index);

private:
    BOOL m_autoenables = YES;
    std::vector<NSMenuItem*> m_items;
};

// The application object. Its delegate is retained while set, so that the
// window shell need not keep it alive itself.
class NSApplication final : public objc_object {
public:
    static NSApplication* sharedApplication();
    NSApplication();
    ~NSApplication() override;

    id delegate() const;
    void setDelegate(id delegate);

private:
    mutable std::mutex m_mutex;
    id m_delegate = nil;
};

using NSActivityOptions = std::uint64_t;
inline constexpr NSActivityOptions NSActivityIdleDisplaySleepDisabled = 1ULL << 40;
inline constexpr NSActivityOptions NSActivityIdleSystemSleepDisabled = 1ULL << 20;
inline constexpr NSActivityOptions NSActivitySuddenTerminationDisabled = 1ULL << 14;
inline constexpr NSActivityOptions NSActivityAutomaticTerminationDisabled = 1ULL << 15;
inline constexpr NSActivityOptions NSActivityUserInitiated = 0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled;
inline constexpr NSActivityOptions NSActivityUserInitiatedAllowingIdleSystemSleep
    = NSActivityUserInitiated & ~NSActivityIdleSystemSleepDisabled;

// What the system knows of one activity the process declared.
struct NSActivityRecord {
    NSActivityOptions options;
    std::string reason;
    bool operator==(const NSActivityRecord&) const = default;
};

// The process's information, with the activities it declared. The window
// shell plays the system's part: it watches the activities and keeps the
// process's pages running while one asks for it.
class NSProcessInfo final : public objc_object {
public:
    static NSProcessInfo* processInfo();
    NSProcessInfo();

    // Answers the activity's token with one reference; the activity lasts
    // until endActivity: is sent with it. Copies the reason.
    id beginActivityWithOptions_reason(NSActivityOptions, NSString* reason);
    void endActivity(id activity);

    // Safe from any thread.
    std::vector<NSActivityRecord> activities() const;
    // Whether a running activity keeps the process out of App Nap: a
    // user-initiated one, with or without idle system sleep.
    bool preventsAppNap() const;

    // Calls `changed` now and after every change of the activities, on the
    // thread that made the change, until the returned watch is dropped.
    using ActivityWatch = std::shared_ptr<void>;
    [[nodiscard]] ActivityWatch watchActivities(std::function<void()> changed);

private:
    void notify();

    mutable std::mutex m_mutex;
    std::vector<std::pair<id, NSActivityRecord>> m_activities;
    std::vector<std::shared_ptr<std::function<void()>>> m_watchers;
};

}
