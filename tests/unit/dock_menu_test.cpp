/*
 * Checks the Dock menu's data and the native menu built from it. A playback state gives a table of
 * rows, the table gives an NSMenu, and each item maps to a selector and an action name and back
 * again. Drawn menus are flattened into plain rows so that whole menus can be compared with
 * expected lists or with the table. The last tests cover the record the menu is drawn from: how
 * reports replace it, who hears of them, and what readers see after a failed write or during
 * concurrent ones. The process-wide record is reset after use.
 */
#include "dock/dock_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessaly::dock {
namespace {

// One drawn item: title, action, enabled, checked; separators read "-".
struct Row {
    std::string title;
    std::string action;
    bool enabled;
    bool checked;
    // Memberwise equality lets the tests compare a whole menu as one vector.
    bool operator==(const Row&) const = default;
};

// Google Test prints rows through this when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.title << " " << row.action << (row.enabled ? " enabled" : " disabled")
               << (row.checked ? " checked" : "");
}

// Reads a menu back in the form the expected lists use. A separator gets fixed values, so its own
// flags do not matter, and an item without an action gets an empty name.
std::vector<Row> rows(NSMenu* menu)
{
    std::vector<Row> drawn;
    for (long i = 0; i < menu->numberOfItems(); ++i) {
        auto* item = menu->itemAtIndex(i);
        if (item->isSeparatorItem()) {
            drawn.push_back({ "-", "", false, false });
            continue;
        }
        drawn.push_back({ item->title(), item->action() ? sel_getName(item->action()) : "",
            bool(menu->isItemEnabled(i)), item->state() == NSControlStateValueOn });
    }
    return drawn;
}

TEST(DockMenu, ItemsFollowTheStateAndTogglesKeepTheirCheckMarkWhenDisabled)
{
    struct Case {
        const char* name;
        DockPlaybackState state;
        std::vector<Row> expected;
    };
    // Play or Pause follows is_playing and stays enabled even without a track. The other items
    // need a track, while the check marks follow the shuffle and repeat flags whether or not the
    // item is enabled.
    const Case cases[] = {
        { "before any report", {},
            { { "Play", "dockPlayPause:", true, false }, { "Next", "dockNext:", false, false },
                { "Previous", "dockPrevious:", false, false }, { "-", "", false, false },
                { "Shuffle", "dockToggleShuffle:", false, false }, { "Repeat", "dockToggleRepeat:", false, false } } },
        { "playing without a track", { false, true, false, false },
            { { "Pause", "dockPlayPause:", true, false }, { "Next", "dockNext:", false, false },
                { "Previous", "dockPrevious:", false, false }, { "-", "", false, false },
                { "Shuffle", "dockToggleShuffle:", false, false }, { "Repeat", "dockToggleRepeat:", false, false } } },
        { "modes on without a track", { false, false, true, true },
            { { "Play", "dockPlayPause:", true, false }, { "Next", "dockNext:", false, false },
                { "Previous", "dockPrevious:", false, false }, { "-", "", false, false },
                { "Shuffle", "dockToggleShuffle:", false, true }, { "Repeat", "dockToggleRepeat:", false, true } } },
        { "paused track, repeat on", { true, false, false, true },
            { { "Play", "dockPlayPause:", true, false }, { "Next", "dockNext:", true, false },
                { "Previous", "dockPrevious:", true, false }, { "-", "", false, false },
                { "Shuffle", "dockToggleShuffle:", true, false }, { "Repeat", "dockToggleRepeat:", true, true } } },
        { "everything on", { true, true, true, true },
            { { "Pause", "dockPlayPause:", true, false }, { "Next", "dockNext:", true, false },
                { "Previous", "dockPrevious:", true, false }, { "-", "", false, false },
                { "Shuffle", "dockToggleShuffle:", true, true }, { "Repeat", "dockToggleRepeat:", true, true } } },
    };
    // Any object would do as the target: items are drawn but not performed here, and just its
    // identity is compared.
    id target = objc_new<NSMenu>();
    for (const auto& c : cases) {
        // Declared outside the block because the menu is used after the pool has drained. By then
        // autoreleased references are gone and the retain counts below are exact.
        NSMenu* menu = nullptr;
        {
            // The separator comes autoreleased.
            AutoreleasePool pool;
            menu = dock_menu_for(c.state, target);
        }
        // With automatic enabling on, AppKit would work out the enabled flags itself and override
        // those taken from the playback state.
        EXPECT_FALSE(menu->autoenablesItems()) << c.name;
        EXPECT_EQ(rows(menu), c.expected) << c.name;
        for (long i = 0; i < menu->numberOfItems(); ++i) {
            auto* item = menu->itemAtIndex(i);
            if (!item->isSeparatorItem()) {
                EXPECT_EQ(item->target(), target) << c.name;
            }
            // The menu holds the only reference to each item.
            EXPECT_EQ(objc_retainCount(item), 1) << c.name << " item " << i;
        }
        objc_release(menu);
    }
    objc_release(target);
}

// Every combination of the four booleans.
std::vector<DockPlaybackState> all_states()
{
    std::vector<DockPlaybackState> states;
    // Bits 0 to 3 stand for has_track, is_playing, shuffle and repeat in that order. The value 5,
    // binary 0101, gives a track that is not playing with shuffle on and repeat off.
    for (int bits = 0; bits < 16; ++bits)
        states.push_back({ (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 });
    return states;
}

TEST(DockMenuTable, TheDockMenuDrawsEveryRowOfEveryStateWithTheItemsSelector)
{
    id target = objc_new<NSMenu>();
    for (auto state : all_states()) {
        // The expected rows come from the table itself, so this checks that drawing loses or
        // alters nothing. The test above pins the actual titles and flags.
        std::vector<Row> from_table;
        for (const auto& row : dock_menu_table(state)) {
            if (row.id == DockItem::Separator) {
                from_table.push_back({ "-", "", false, false });
                continue;
            }
            from_table.push_back(
                { std::string(row.title), sel_getName(dock_selector(row.id)), row.enabled, row.checked });
        }
        NSMenu* menu = nullptr;
        {
            AutoreleasePool pool;
            menu = dock_menu_for(state, target);
        }
        EXPECT_EQ(rows(menu), from_table) << "with a track: " << state.has_track << ", playing: " << state.is_playing;
        objc_release(menu);
    }
    objc_release(target);
}

TEST(DockMenuTable, EachItemHasOneSelectorAndOneActionAndTheSeparatorNeither)
{
    // A null selector marks the separator, which also has no action.
    struct Case {
        DockItem item;
        const char* selector;
        std::optional<std::string_view> action;
        bool toggle;
    };
    const Case cases[] = {
        { DockItem::PlayPause, "dockPlayPause:", "play_pause", false },
        { DockItem::Next, "dockNext:", "next", false },
        { DockItem::Previous, "dockPrevious:", "previous", false },
        { DockItem::Separator, nullptr, std::nullopt, false },
        { DockItem::Shuffle, "dockToggleShuffle:", "toggle_shuffle", true },
        { DockItem::Repeat, "dockToggleRepeat:", "toggle_repeat", true },
    };
    const auto table = dock_menu_table({});
    ASSERT_EQ(table.size(), std::size(cases));
    // Rows and cases are paired by index, so the order of the table is checked as well, with the
    // separator in fourth place.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(table[i].id, c.item) << i;
        EXPECT_EQ(dock_action(c.item), c.action) << i;
        EXPECT_EQ(is_toggle(c.item), c.toggle) << i;
        SEL selector = dock_selector(c.item);
        if (!c.selector) {
            EXPECT_EQ(selector, nullptr);
            continue;
        }
        ASSERT_NE(selector, nullptr) << c.selector;
        EXPECT_STREQ(sel_getName(selector), c.selector);
        // The way back from selector to item has to end at the same item, or a chosen menu entry
        // would be taken for another.
        EXPECT_EQ(dock_item_for(selector), c.item) << c.selector;
    }
    // Selectors that belong to no item, a null one included, give nullopt.
    EXPECT_EQ(dock_item_for(dock_selectors().reopen), std::nullopt);
    EXPECT_EQ(dock_item_for(nullptr), std::nullopt);
}

TEST(DockMenuTable, ARowLookedUpByItsItemIsTheTablesRow)
{
    for (auto state : all_states()) {
        for (const auto& row : dock_menu_table(state))
            EXPECT_EQ(dock_menu_row(state, row.id), row);
    }
    EXPECT_FALSE(dock_menu_row({ false, true, false, false }, DockItem::Next).enabled);
    EXPECT_EQ(dock_menu_row({ false, true, false, false }, DockItem::PlayPause).title, "Pause");
}

TEST(DockMenu, APlainActionItemHasOnlyItsTitleFlagActionAndTarget)
{
    id target = objc_new<NSMenu>();
    SEL action = sel_registerName("dockNext:");
    // The title has characters outside ASCII to show that UTF-8 text passes through unchanged.
    auto* item = make_action_item(target, "Nächster ♫", action, NO);
    EXPECT_EQ(item->title(), "Nächster ♫");
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->action(), action);
    EXPECT_EQ(item->target(), target);
    EXPECT_EQ(item->state(), NSControlStateValueOff);
    // The caller owns the single reference and releases it below.
    EXPECT_EQ(objc_retainCount(item), 1);
    objc_release(item);
    objc_release(target);
}

TEST(DockMenu, EachReportReplacesTheRecordAsAWholeAndWatchersHearIt)
{
    std::vector<DockPlaybackState> heard;
    // The watch lasts as long as the returned handle. After the reset further down, the third
    // report still changes the record but is not heard, which leaves two entries.
    auto watch = watch_playback_state([&](DockPlaybackState state) { heard.push_back(state); });
    update_playback_state({ true, true, true, true });
    EXPECT_EQ(playback_state(), (DockPlaybackState { true, true, true, true }));
    // An empty report clears all four fields: a report is not merged into the previous one.
    update_playback_state({});
    EXPECT_EQ(playback_state(), DockPlaybackState {});
    watch.reset();
    update_playback_state({ true, false, false, false });
    EXPECT_EQ(heard, (std::vector<DockPlaybackState> { { true, true, true, true }, {} }));

    AutoreleasePool pool;
    id target = objc_new<NSMenu>();
    auto* menu = dock_menu_for(playback_state(), target);
    // Row 1 is Next, enabled because the latest report has a track. The menu thus follows the
    // record and not the last state a watcher heard.
    EXPECT_EQ(rows(menu)[1], (Row { "Next", "dockNext:", true, false }));
    objc_release(menu);
    objc_release(target);
    update_playback_state({});
}

TEST(DockMenu, APoisonedRecordReadsAsTheDefaultsAndRefusesWrites)
{
    // A store of its own, since a poisoned one stays unusable and the process-wide record is
    // needed by other tests.
    PlaybackStateStore store;
    EXPECT_TRUE(store.replace({ true, true, true, true }));
    EXPECT_EQ(store.snapshot(), (DockPlaybackState { true, true, true, true }));
    // The holder changes one field and then throws while it has the lock, leaving a half-finished
    // record. The exception still reaches the caller, and the store is marked as poisoned.
    EXPECT_THROW(store.lock().with([](DockPlaybackState& state) {
        state.is_playing = false;
        throw std::runtime_error("a holder failed");
    }),
        std::runtime_error);
    EXPECT_TRUE(store.lock().poisoned());
    // Readers get the defaults and not the half-changed record, which would have been a track with
    // shuffle and repeat on but not playing.
    EXPECT_EQ(store.snapshot(), DockPlaybackState {});
    // A later write does not heal the store: replace returns false and the defaults remain.
    EXPECT_FALSE(store.replace({ true, false, false, false }));
    EXPECT_EQ(store.snapshot(), DockPlaybackState {});
}

TEST(DockMenu, ConcurrentReportsNeverMixTwoRecords)
{
    PlaybackStateStore store;
    // The two records differ in all four fields, so a snapshot that mixed them would equal
    // neither.
    const DockPlaybackState on { true, true, true, true };
    const DockPlaybackState off {};
    std::vector<std::thread> writers;
    for (int n = 0; n < 4; ++n) {
        // n is copied because the loop variable changes while the threads run. It also shifts the
        // pattern: writers 0 and 2 begin with off, 1 and 3 with on, so both values compete from
        // the start.
        writers.emplace_back([&, n] {
            for (int i = 0; i < 2000; ++i)
                (void)store.replace((i + n) % 2 ? on : off);
        });
    }
    for (int i = 0; i < 4000; ++i) {
        auto seen = store.snapshot();
        ASSERT_TRUE(seen == on || seen == off);
    }
    for (auto& writer : writers)
        writer.join();
}

}
}
