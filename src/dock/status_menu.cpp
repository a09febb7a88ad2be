#include "dock/status_menu.h"

#include "dock/delegate_hooks.h"

namespace tessaly::dock {

namespace status_menu_detail {

using Entry = shell::StatusMenuEntry;

// The Dock menu exactly as the Dock would show it; its items send their
// actions nowhere, since only their looks and selectors are read.
struct DockMenu {
    explicit DockMenu(DockPlaybackState state)
    {
        // The separator comes autoreleased; the menu keeps its own reference.
        AutoreleasePool pool;
        menu = dock_menu_for(state, nil);
    }
    ~DockMenu() { objc_release(menu); }
    DockMenu(const DockMenu&) = delete;
    DockMenu& operator=(const DockMenu&) = delete;

    NSMenu* menu = nullptr;
};

bool is_toggle(SEL action)
{
    const auto& sel = dock_selectors();
    return action == sel.toggle_shuffle || action == sel.toggle_repeat;
}

// The items the Dock adds after the application's own.
enum class Added : std::size_t { Separator, Show, Quit };

}

using namespace status_menu_detail;

std::vector<Entry> status_menu_entries(DockPlaybackState state, std::string_view app_name)
{
    DockMenu dock(state);
    std::vector<Entry> entries;
    for (long i = 0; i < dock.menu->numberOfItems(); ++i) {
        auto* item = dock.menu->itemAtIndex(i);
        if (item->isSeparatorItem()) {
            entries.push_back({ Entry::Kind::Separator, {}, true, false });
            continue;
        }
        entries.push_back({ is_toggle(item->action()) ? Entry::Kind::Toggle : Entry::Kind::Action, item->title(),
            bool(dock.menu->isItemEnabled(i)), item->state() == NSControlStateValueOn });
    }
    entries.push_back({ Entry::Kind::Separator, {}, true, false });
    entries.push_back({ Entry::Kind::Action, "Show " + std::string(app_name), true, false });
    entries.push_back({ Entry::Kind::Action, "Quit " + std::string(app_name), true, false });
    return entries;
}

StatusMenuChoice status_menu_choice(DockPlaybackState state, std::size_t index)
{
    DockMenu dock(state);
    auto dock_items = static_cast<std::size_t>(dock.menu->numberOfItems());
    if (index < dock_items) {
        auto position = static_cast<long>(index);
        auto* item = dock.menu->itemAtIndex(position);
        if (item->isSeparatorItem() || !dock.menu->isItemEnabled(position))
            return {};
        if (auto action = dock_action_for(item->action()))
            return { StatusMenuChoice::Kind::DockAction, *action };
        return {};
    }
    switch (static_cast<Added>(index - dock_items)) {
    case Added::Show:
        return { StatusMenuChoice::Kind::Show, {} };
    case Added::Quit:
        return { StatusMenuChoice::Kind::Quit, {} };
    default:
        return {};
    }
}

shell::StatusItemContent status_item_content(
    DockPlaybackState state, const NowPlaying& playing, std::string_view app_name)
{
    shell::StatusItemContent content;
    content.menu = status_menu_entries(state, app_name);
    content.tooltip_title = app_name;
    if (playing.metadata) {
        if (!playing.metadata->title.empty())
            content.tooltip_title = playing.metadata->title;
        content.tooltip_text = playing.metadata->artist;
    }
    return content;
}

}
