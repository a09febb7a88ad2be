/*
 * Checks that the status icon offers the same items as the Dock menu and acts on them in the same
 * way. The StatusMenu tests call the functions behind it: a playback state gives the entries, an
 * index gives the choice, and the track adds the tooltip. The StatusIconService tests run the
 * service in an app, where reports go to the icon by way of the main thread and choices come back
 * as scripts for the main window's page. The reports are held outside the app, so the fixture
 * clears them after each test.
 */
#include "app_fixture.h"
#include "dock/now_playing.h"
#include "dock/status_icon.h"
#include "dock/status_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::shell {

// GoogleTest finds this through the namespace of its argument, so it must stay in the namespace of
// StatusMenuEntry. Elsewhere it would be passed over and failed comparisons would be hard to read.
void PrintTo(const StatusMenuEntry& entry, std::ostream* out)
{
    *out << int(entry.kind) << " " << entry.label << (entry.enabled ? " enabled" : " disabled")
         << (entry.checked ? " checked" : "");
}

}

namespace tessaly::dock::status_icon_test {

using Entry = shell::StatusMenuEntry;
using Kind = Entry::Kind;

Entry action(const char* label, bool enabled)
{
    return { Kind::Action, label, enabled, false };
}

// A separator counts as enabled and has no label. Whole entries are compared with it, so these
// values matter too.
const Entry separator { Kind::Separator, {}, true, false };

// Every combination of the four booleans.
std::vector<DockPlaybackState> all_states()
{
    std::vector<DockPlaybackState> states;
    // Each bit fills one field in declaration order: bits = 5 gives true, false, true, false.
    for (int bits = 0; bits < 16; ++bits)
        states.push_back({ (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 });
    return states;
}

TEST(StatusMenu, ShuffleAndRepeatAreTogglesAndShowAndQuitFollowTheDockItems)
{
    // Nine entries: the first six mirror the Dock menu, and the last three are a separator, Show
    // and Quit.
    const std::vector<Kind> kinds { Kind::Action, Kind::Action, Kind::Action, Kind::Separator, Kind::Toggle,
        Kind::Toggle, Kind::Separator, Kind::Action, Kind::Action };
    for (auto state : all_states()) {
        auto entries = status_menu_entries(state, "Tessaly");
        ASSERT_EQ(entries.size(), kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(entries[i].kind, kinds[i]) << "entry " << i;
        // The size was asserted above, so stepping back three entries from the end stays inside
        // the vector.
        EXPECT_EQ(std::vector<Entry>(entries.end() - 3, entries.end()),
            (std::vector<Entry> { separator, action("Show Tessaly", true), action("Quit Tessaly", true) }));
    }
}

TEST(StatusMenu, EveryStateShowsTheDockMenuItemByItem)
{
    // One target serves all sixteen menus and is released after the last of them.
    id target = objc_new<NSMenu>();
    for (auto state : all_states()) {
        auto entries = status_menu_entries(state, "Tessaly");
        NSMenu* dock = nullptr;
        {
            AutoreleasePool pool;
            // The menu is used after the pool has drained and is released by hand below, so
            // dock_menu_for() has to return a reference that the caller owns.
            dock = dock_menu_for(state, target);
        }
        // The three extra entries are the separator, Show and Quit, which the Dock menu does not
        // have.
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(dock->numberOfItems()) + 3);
        for (long i = 0; i < dock->numberOfItems(); ++i) {
            auto* item = dock->itemAtIndex(i);
            const auto& entry = entries[static_cast<std::size_t>(i)];
            if (item->isSeparatorItem()) {
                // For separators only the kind is compared; label and state have no meaning there.
                EXPECT_EQ(entry.kind, Kind::Separator);
                continue;
            }
            EXPECT_EQ(entry.label, item->title());
            EXPECT_EQ(entry.enabled, bool(dock->isItemEnabled(i))) << entry.label;
            EXPECT_EQ(entry.checked, item->state() == NSControlStateValueOn) << entry.label;
        }
        objc_release(dock);
    }
    objc_release(target);
}

TEST(StatusMenu, AChoiceDoesWhatTheDockItemDoesAndNothingWhereItIsDisabled)
{
    using Choice = StatusMenuChoice;
    const Choice none {};
    auto dock_action = [](const char* value) { return Choice { Choice::Kind::DockAction, value }; };
    const Choice show { Choice::Kind::Show, {} };
    const Choice quit { Choice::Kind::Quit, {} };
    for (auto state : all_states()) {
        auto with_track = [&](const char* value) { return state.has_track ? dock_action(value) : none; };
        // The position in this list is the entry's index. Play/pause works without a track, the
        // separators at 3 and 6 do nothing, and 9 and 10 lie past the end and must do nothing
        // either.
        const std::vector<Choice> expected { dock_action("play_pause"), with_track("next"), with_track("previous"),
            none, with_track("toggle_shuffle"), with_track("toggle_repeat"), none, show, quit, none, none };
        for (std::size_t index = 0; index < expected.size(); ++index) {
            EXPECT_EQ(status_menu_choice(state, index), expected[index])
                << "entry " << index << " with a track: " << state.has_track;
        }
    }
    // Converted to size_t, -1 becomes the largest index, so a range check that adds to the index
    // would wrap around and miss it.
    EXPECT_EQ(status_menu_choice({}, static_cast<std::size_t>(-1)), none);
}

TEST(StatusMenu, TheTooltipNamesTheTrackAndArtistWhenThePageSaysWhatPlays)
{
    struct Case {
        const char* name;
        std::optional<TrackInfo> track;
        std::string title;
        std::string text;
    };
    // Title and artist fall back separately: without a title the program's name stands in, while
    // the artist is still shown below it.
    const Case cases[] = {
        { "nothing playing", std::nullopt, "Tessaly", "" },
        { "a track", TrackInfo { "Blue in Green", "Miles Davis", "Kind of Blue", {} }, "Blue in Green", "Miles Davis" },
        { "an artist without a title", TrackInfo { "", "Miles Davis", "", {} }, "Tessaly", "Miles Davis" },
    };
    for (const auto& c : cases) {
        NowPlaying reported;
        reported.metadata = c.track;
        auto content = status_item_content({}, reported, "Tessaly");
        EXPECT_EQ(content.tooltip_title, c.title) << c.name;
        EXPECT_EQ(content.tooltip_text, c.text) << c.name;
        // The track details change the tooltip only; the menu comes from the playback state alone.
        EXPECT_EQ(content.menu, status_menu_entries({}, "Tessaly")) << c.name;
    }
}

// The tests compare scripts as whole strings, so this must match the service's output character
// for character, spaces included.
std::string dock_script(const char* action)
{
    return std::string("window.dispatchEvent(new CustomEvent('dock-media-control', { detail: { action: '") + action
        + "' } }));";
}

// Entries of the menu by position.
constexpr std::size_t next_entry = 1;
// Positions include the separators at 3 and 6, so these numbers move if an entry is added above
// them.
constexpr std::size_t shuffle_entry = 4;
constexpr std::size_t show_entry = 7;
constexpr std::size_t quit_entry = 8;

class StatusIconService : public testing::AppTest {
protected:
    // Called by each test instead of from SetUp(), because the session bus has to be taken away
    // before the app starts.
    void start(bool session_bus = true)
    {
        if (!session_bus)
            fresh_platform().simulate_no_session_bus();
        auto context = testing::one_window_context();
        context.package = { "Tessaly", "1.0.13", "app.tessaly.player" };
        // A single pixel of four bytes, enough to recognise the image when it reaches the icon.
        context.default_window_icon = shell::RgbaImage { 1, 1, std::string("\x10\x20\x30\x40", 4) };
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.service(std::make_unique<StatusIcon>());
                return builder;
            },
            context);
        ASSERT_TRUE(main_window_ready());
    }

    void TearDown() override
    {
        // The app goes first, so that clearing the reports does not count as a new report to a
        // live icon. Without the clearing, the next test would start with this test's state.
        AppTest::TearDown();
        update_playback_state({});
        update_now_playing({});
    }

    shell::StatusItemDelegate& icon()
    {
        auto* delegate = running->on_main([&] { return platform->status_item(); });
        // An exception is used because GoogleTest's ASSERT macros work only in functions that
        // return void.
        if (!delegate)
            throw std::runtime_error("no status icon was exported");
        return *delegate;
    }

    // Returns a copy of everything the icon has shown so far, oldest first, starting with its
    // content at start-up.
    std::vector<shell::StatusItemContent> contents()
    {
        return running->on_main([&] { return platform->status_item_contents(); });
    }
};

TEST_F(StatusIconService, TheIconIsShownUnderTheProgramsNameWithTheMenuForTheStoredState)
{
    start();
    auto identity = running->on_main([&] { return platform->status_item_identity(); });
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->id, "app.tessaly.player");
    EXPECT_EQ(identity->title, "Tessaly");
    EXPECT_EQ(identity->icon_name, "app.tessaly.player");
    ASSERT_TRUE(identity->icon);
    EXPECT_EQ(identity->icon->pixels, std::string("\x10\x20\x30\x40", 4));
    ASSERT_EQ(contents().size(), 1u);
    EXPECT_EQ(contents()[0], status_item_content({}, {}, "Tessaly"));
}

TEST_F(StatusIconService, EachReportThatChangesTheMenuOrTooltipIsShownAndOnlyThose)
{
    start();
    const DockPlaybackState shuffled { true, true, true, false };
    update_playback_state(shuffled);
    // The same report again changes nothing the icon shows.
    update_playback_state(shuffled);
    // Reports that come before the icon caught up are shown together.
    running->on_main([] {});
    NowPlaying track;
    track.metadata = TrackInfo { "Blue in Green", "Miles Davis", "Kind of Blue", {} };
    update_now_playing(track);
    running->on_main([] {});
    // A position report leaves the menu and tooltip as they are.
    track.position = PositionState { 200, 10, 1 };
    update_now_playing(track);
    auto shown = contents();
    // Three contents: start-up, the shuffled state and the track. The repeated state and the
    // position report added none.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], status_item_content(shuffled, {}, "Tessaly"));
    EXPECT_EQ(shown[2], status_item_content(shuffled, track, "Tessaly"));
}

TEST_F(StatusIconService, ChoicesReachTheMainWindowsPageAsDockActionsOnlyWhereEnabled)
{
    start();
    auto& menu = icon();
    // Without a track Next and Shuffle are disabled, as in the Dock menu.
    running->on_main([&] {
        menu.choose(next_entry);
        menu.choose(shuffle_entry);
        // Index 3 is a separator, so this choice does nothing, while play/pause at 0 works without
        // a track.
        menu.choose(3);
        menu.choose(0);
    });
    update_playback_state({ true, false, false, false });
    running->on_main([&] {
        menu.choose(next_entry);
        menu.choose(shuffle_entry);
    });
    running->on_main([] {});
    // Six choices were made and three scripts arrived, so the two disabled entries and the
    // separator sent nothing.
    EXPECT_EQ(main->scripts(),
        (std::vector<std::string> { dock_script("play_pause"), dock_script("next"), dock_script("toggle_shuffle") }));
}

TEST_F(StatusIconService, ActivatingTheIconOrShowBringsTheHiddenMainWindowBackAndFocusesIt)
{
    start();
    auto& menu = icon();
    // The plus sign turns both lambdas into plain function pointers. Without it they would have
    // two different types and could not share one list.
    for (auto bring_back : { +[](shell::StatusItemDelegate& item) { item.activate(); },
             +[](shell::StatusItemDelegate& item) { item.choose(show_entry); } }) {
        running->on_main([&] {
            (void)main->hide();
            bring_back(menu);
        });
        // An empty step on the main thread lets work queued by the choice finish before the window
        // is checked.
        running->on_main([] {});
        EXPECT_TRUE(main->visible());
        EXPECT_TRUE(main->focused());
    }
    EXPECT_TRUE(main->scripts().empty());
}

TEST_F(StatusIconService, QuitEndsTheProgramNormallyAndTakesTheIconAway)
{
    start();
    auto& menu = icon();
    running->on_main([&] { menu.choose(quit_entry); });
    EXPECT_TRUE(running->finish().ok());
    // The icon is gone now, so the delegate reference taken above must not be used any more.
    EXPECT_EQ(platform->status_item(), nullptr);
}

TEST_F(StatusIconService, WithoutASessionBusThereIsNoIconAndReportsGoNowhere)
{
    start(false);
    EXPECT_EQ(running->on_main([&] { return platform->status_item(); }), nullptr);
    // With no icon to update, the report must neither fail nor keep the program from stopping.
    update_playback_state({ true, true, false, false });
    EXPECT_TRUE(contents().empty());
    EXPECT_TRUE(running->stop().ok());
}

}
