/*
 * Turns the Dock menu's rows into panel entries and maps a chosen position back to its effect.
 * Both directions read the table for a state, so a choice must be given the state its menu was
 * built from. Three entries follow the rows in the order of Added, and the choice code relies on
 * that order.
 */
#include "dock/status_menu.h"

namespace tessaly::dock {

namespace {

using Entry = shell::StatusMenuEntry;

// The items the Dock adds after the application's own.
enum class Added : std::size_t { Separator, Show, Quit };

Entry entry_for(const DockMenuRow& row)
{
    if (row.id == DockItem::Separator)
        return { Entry::Kind::Separator, {}, true, false };
    return { is_toggle(row.id) ? Entry::Kind::Toggle : Entry::Kind::Action, std::string(row.title), row.enabled,
        row.checked };
}

}

std::vector<Entry> status_menu_entries(DockPlaybackState state, std::string_view app_name)
{
    std::vector<Entry> entries;
    for (const auto& row : dock_menu_table(state))
        entries.push_back(entry_for(row));
    entries.push_back({ Entry::Kind::Separator, {}, true, false });
    entries.push_back({ Entry::Kind::Action, "Show " + std::string(app_name), true, false });
    entries.push_back({ Entry::Kind::Action, "Quit " + std::string(app_name), true, false });
    return entries;
}

StatusMenuChoice status_menu_choice(DockPlaybackState state, std::size_t index)
{
    auto table = dock_menu_table(state);
    if (index < table.size()) {
        const auto& row = table[index];
        auto action = dock_action(row.id);
        if (!row.enabled || !action)
            return {};
        return { StatusMenuChoice::Kind::DockAction, *action };
    }
    // The offset past the rows picks the entry: with 8 rows, index 9 gives 1, Show, and index 10
    // gives 2, Quit. The separator at 0 and offsets beyond 2 reach the default.
    switch (static_cast<Added>(index - table.size())) {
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
        // Set even when the title is empty, so the artist can then stand under the application's
        // name.
        content.tooltip_text = playing.metadata->artist;
    }
    return content;
}

}
