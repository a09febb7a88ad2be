#include "dock/delegate_hooks.h"

#include "config/config.h"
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
    if (!class_respondsToSelector(cls, sel.dock_menu))
        class_addMethod(cls, sel.dock_menu, objc_imp(application_dock_menu), "@@:@");
    for (const auto& row : dock_menu_table({})) {
        SEL selector = dock_selector(row.id);
        if (selector && !class_respondsToSelector(cls, selector))
            class_addMethod(cls, selector, objc_imp(dock_item_action), "v@:@");
    }
    // Always ours, so that the program alone decides what a reopen does.
    class_replaceMethod(cls, sel.reopen, objc_imp(application_should_handle_reopen), "B@:@B");
}

std::optional<std::string_view> dock_action_for(SEL action)
{
    auto item = dock_item_for(action);
    return item ? dock_action(*item) : std::nullopt;
}

std::string dock_action_script(std::string_view action)
{
    return shell::custom_event_script("dock-media-control", { "action", action, shell::QuoteMark::Single }) + ";";
}

void send_dock_action(const shell::AppHandle& app, std::string_view action)
{
    auto window = app.get_window(config::main_window_label);
    if (!window)
        return;
    // Fire-and-forget: a page that is gone has nothing to play.
    (void)window->evaluate_script(dock_action_script(action));
}

void emit_action(std::string_view action)
{
    if (auto app = APP_HANDLE())
        send_dock_action(*app, action);
}

void dock_item_action(id, SEL action, id)
{
    if (auto value = dock_action_for(action))
        emit_action(*value);
}

void reopen(const shell::AppHandle& app)
{
    // Showing the application brings back what hiding it took away.
    app.unhide();
    auto window = app.get_window(config::main_window_label);
    if (!window)
        return;
    // Fire-and-forget: a window that is going away cannot come back.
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
