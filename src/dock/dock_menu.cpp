/*
 * Draws the toolkit-free rows of dock_menu_table() as an NSMenu, built anew from the stored
 * playback state each time the delegate's callback runs, so no existing menu is ever updated here.
 * dock_selector() gives each item its action, and dock_item_for() searches the same mapping
 * backwards to tell which item a selector belongs to.
 */
#include "dock/dock_menu.h"

#include <cstdio>
#include <cstdlib>

namespace tessaly::dock {

const DockSelectors& dock_selectors()
{
    // Filled by position: the strings must stay in the order of DockSelectors' fields, since all
    // of them are SEL and a swap would still compile.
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

SEL dock_selector(DockItem item)
{
    const auto& sel = dock_selectors();
    switch (item) {
    case DockItem::PlayPause:
        return sel.play_pause;
    case DockItem::Next:
        return sel.next;
    case DockItem::Previous:
        return sel.previous;
    case DockItem::Shuffle:
        return sel.toggle_shuffle;
    case DockItem::Repeat:
        return sel.toggle_repeat;
    case DockItem::Separator:
        break;
    }
    return nullptr;
}

std::optional<DockItem> dock_item_for(SEL action)
{
    // The separator's selector is null too, so without this check a null action would match its
    // row.
    if (!action)
        return std::nullopt;
    // The ids and their order are the same in every state, so a default one will do.
    for (const auto& row : dock_menu_table({})) {
        if (dock_selector(row.id) == action)
            return row.id;
    }
    return std::nullopt;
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
    auto* menu = NSMenu::alloc_init();
    // Otherwise the menu would decide the enabled flags itself.
    menu->setAutoenablesItems(NO);
    for (const auto& row : dock_menu_table(state)) {
        if (row.id == DockItem::Separator) {
            // The separator comes autoreleased: the builder holds no reference to it.
            menu->addItem(NSMenuItem::separatorItem());
            continue;
        }
        auto* item = make_action_item(target, row.title, dock_selector(row.id), row.enabled);
        if (row.checked)
            item->setState(NSControlStateValueOn);
        menu->addItem(item);
        // The menu retains the item it is given, so this drops only the builder's own reference.
        objc_release(item);
    }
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
