#include "dock/delegate_hooks.h"

#include "dock/dock_menu.h"
#include "macos/appkit.h"
#include "shell/dom_event_script.h"
#include "shell/window.h"

#include <mutex>

namespace tessaly::dock {

namespace {

// Filled once, never replaced or cleared; the lock is held only to fill or copy.
struct HandleSlot {
    std::mutex mutex;
    std::optional<shell::AppHandle> handle;
};

HandleSlot& handle_slot()
{
    static HandleSlot slot;
    return slot;
}

constexpr const char* action_types = "v@:@";

}

std::optional<shell::AppHandle> APP_HANDLE()
{
    auto& slot = handle_slot();
    std::lock_guard lock(slot.mutex);
    return slot.handle;
}

void install(shell::AppHandle app)
{
    {
        auto& slot = handle_slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.handle)
            slot.handle = std::move(app);
    }

    if (!pthread_main_np())
        return;
    id delegate = NSApplication::sharedApplication()->delegate();
    if (!delegate)
        return;
    Class cls = object_getClass(delegate);
    const auto& sel = dock_selectors();
    const std::pair<SEL, IMP> added[] = {
        { sel.dock_menu, objc_imp(application_dock_menu) },
        { sel.play_pause, objc_imp(dock_play_pause) },
        { sel.next, objc_imp(dock_next) },
        { sel.previous, objc_imp(dock_previous) },
        { sel.toggle_shuffle, objc_imp(dock_toggle_shuffle) },
        { sel.toggle_repeat, objc_imp(dock_toggle_repeat) },
    };
    for (const auto& [selector, imp] : added) {
        if (!class_respondsToSelector(cls, selector))
            class_addMethod(cls, selector, imp, selector == sel.dock_menu ? "@@:@" : action_types);
    }
    // Always ours, so that the program alone decides what a reopen does.
    class_replaceMethod(cls, sel.reopen, objc_imp(application_should_handle_reopen), "B@:@B");
}

std::optional<std::string_view> dock_action_for(SEL action)
{
    const auto& sel = dock_selectors();
    const std::pair<SEL, std::string_view> actions[] = {
        { sel.play_pause, "play_pause" },
        { sel.next, "next" },
        { sel.previous, "previous" },
        { sel.toggle_shuffle, "toggle_shuffle" },
        { sel.toggle_repeat, "toggle_repeat" },
    };
    for (const auto& [selector, value] : actions) {
        if (selector == action)
            return value;
    }
    return std::nullopt;
}

std::string dock_action_script(std::string_view action)
{
    return shell::custom_event_script("dock-media-control", { "action", action, shell::QuoteMark::Single }) + ";";
}

void send_dock_action(const shell::AppHandle& app, std::string_view action)
{
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->evaluate_script(dock_action_script(action));
}

void emit_action(std::string_view action)
{
    if (auto app = APP_HANDLE())
        send_dock_action(*app, action);
}

void dock_play_pause(id, SEL, id)
{
    emit_action("play_pause");
}

void dock_next(id, SEL, id)
{
    emit_action("next");
}

void dock_previous(id, SEL, id)
{
    emit_action("previous");
}

void dock_toggle_shuffle(id, SEL, id)
{
    emit_action("toggle_shuffle");
}

void dock_toggle_repeat(id, SEL, id)
{
    emit_action("toggle_repeat");
}

void reopen(const shell::AppHandle& app)
{
    // Showing the application brings back what hiding it took away.
    app.unhide();
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->show();
    // A click on the Dock icon brings a minimised window back on macOS;
    // focusing alone does not on Linux desktops.
    (void)window->unminimize();
    (void)window->set_focus();
}

BOOL application_should_handle_reopen(id, SEL, id, BOOL)
{
    if (auto app = APP_HANDLE())
        reopen(*app);
    return NO;
}

}
