// What each standard menu item does, decided in the core for every window
// shell: the test backend only reports the choice and records the primitives
// the core then calls.

#include "app_fixture.h"
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using shell::EditingCommand;
using shell::Menu;
using shell::MenuItem;
using shell::StandardItem;
using shell::testing::TestWindow;

// Runs an app with two windows and one application menu that holds the standard items. Tests pick
// an item with choose() and then compare what the platform recorded. "main" starts with the
// keyboard, so a test that needs another focus has to move it itself.
class CoreStandardActions : public testing::AppTest {
protected:
    void SetUp() override
    {
        auto context = testing::windows_context({ "main", "other" });
        // The main window has the keyboard.
        context.windows[1].focused = false;
        start_app(
            [this](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                // The core handles standard items itself, so their ids must not reach this
                // handler. It records them so that the tests can expect an empty list.
                builder.on_menu_event([this](shell::AppHandle, const std::string& id) { menu_events.push_back(id); });
                return builder;
            },
            context);
        ASSERT_TRUE(main_window_ready());
        // The shared pointer keeps the test window readable after the app has destroyed the window
        // it stands for.
        other = platform->window("other");
        auto items = std::vector<std::shared_ptr<MenuItem>>();
        // Each item gets its own name as its id, and choose() passes the same name to the backend.
        // Both must come from standard_item_name(), or the choice would not find its item.
        for (auto kind : shell::all_standard_items())
            items.push_back(MenuItem::standard(kind, "Tessaly", {}, std::string(shell::standard_item_name(kind))));
        menu = Menu::create({ MenuItem::submenu("Tessaly", items) });
        ASSERT_TRUE(running->on_main([&] { return running->handle().set_app_menu(menu); }).ok());
    }

    shell::Result<void> choose(StandardItem kind)
    {
        return running->on_main(
            [&] { return platform->simulate_menu_choice(std::string(shell::standard_item_name(kind))); });
    }

    // What a window was asked to do, read on the main thread.
    struct Primitives {
        std::vector<EditingCommand> editing;
        int minimize = 0;
        int fullscreen = 0;
        bool maximized = false;
        bool visible = false;
        bool destroyed = false;
        bool operator==(const Primitives&) const = default;
    };
    // Takes one snapshot in a single main-thread step, so the fields belong to the same moment.
    Primitives primitives(const std::shared_ptr<TestWindow>& window)
    {
        return running->on_main([&] {
            // A destroyed window is not asked whether it is maximized; false is used instead, so
            // the snapshot also works after CloseWindow.
            return Primitives { window->editing_commands(), window->minimize_requests(), window->fullscreen_requests(),
                window->destroyed() ? false : window->is_maximized().value(), window->visible(), window->destroyed() };
        });
    }

    std::shared_ptr<TestWindow> other;
    std::shared_ptr<Menu> menu;
    std::vector<std::string> menu_events;
};

// The defaults describe a visible window that was asked nothing, so a row names only what its item
// changes. Services, HideOthers and ShowAll set nothing more and thereby expect no effect on
// either window.
struct ItemCase {
    StandardItem kind;
    // What the focused window "main" was asked to do; "other" is left alone.
    std::vector<EditingCommand> editing {};
    int minimize = 0;
    int fullscreen = 0;
    bool maximized = false;
    bool main_visible = true;
    bool other_visible = true;
    bool main_destroyed = false;
    // Holds the label of the window each About panel was shown for, here "main" because it has the
    // focus.
    std::vector<std::string> about_panels {};
};

TEST_F(CoreStandardActions, EachItemCallsItsPrimitiveForTheFocusedWindow)
{
    using enum StandardItem;
    // Quit is left out because it ends the loop that the checks after the choice still need; it
    // has its own test.
    const std::vector<ItemCase> cases {
        { .kind = Undo, .editing = { EditingCommand::Undo } },
        { .kind = Redo, .editing = { EditingCommand::Redo } },
        { .kind = Cut, .editing = { EditingCommand::Cut } },
        { .kind = Copy, .editing = { EditingCommand::Copy } },
        { .kind = Paste, .editing = { EditingCommand::Paste } },
        { .kind = SelectAll, .editing = { EditingCommand::SelectAll } },
        { .kind = Minimize, .minimize = 1 },
        { .kind = Fullscreen, .fullscreen = 1 },
        { .kind = Maximize, .maximized = true },
        { .kind = About, .about_panels = { "main" } },
        { .kind = Services },
        { .kind = HideOthers },
        { .kind = ShowAll },
        { .kind = Hide, .main_visible = false, .other_visible = false },
        { .kind = CloseWindow, .main_visible = false, .main_destroyed = true },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(shell::standard_item_name(item.kind)));
        // The old app ends before SetUp() builds the next one, so each row starts with fresh
        // windows and counters. With one shared app the Redo row would read Undo and Redo where it
        // expects Redo alone.
        running.reset();
        SetUp();
        auto other_before = primitives(other);
        // Only the requests made after this point are counted, so any that came with start-up are
        // not charged to the item.
        auto fullscreen_before = primitives(main).fullscreen;
        ASSERT_TRUE(choose(item.kind).ok());
        auto after = primitives(main);
        EXPECT_EQ(after.editing, item.editing);
        EXPECT_EQ(after.minimize, item.minimize);
        EXPECT_EQ(after.fullscreen - fullscreen_before, item.fullscreen);
        EXPECT_EQ(after.maximized, item.maximized);
        EXPECT_EQ(after.visible, item.main_visible);
        EXPECT_EQ(after.destroyed, item.main_destroyed);
        auto other_after = primitives(other);
        // The expected state of "other" is its earlier snapshot with only the visibility replaced.
        // For Hide that means hidden and otherwise unchanged; for CloseWindow it stays visible
        // while "main" is destroyed.
        other_before.visible = item.other_visible;
        EXPECT_EQ(other_after, other_before);
        EXPECT_EQ(running->on_main([&] { return platform->about_panels(); }), item.about_panels);
        EXPECT_TRUE(menu_events.empty());
    }
}

TEST_F(CoreStandardActions, QuitEndsTheLoopWithoutTouchingAWindow)
{
    ASSERT_TRUE(choose(StandardItem::Quit).ok());
    // finish() gives the result of the run that the choice has ended. The windows are read
    // directly afterwards, not through on_main(), since the loop is over.
    EXPECT_TRUE(running->finish().ok());
    EXPECT_FALSE(main->destroyed());
    EXPECT_TRUE(main->editing_commands().empty());
    EXPECT_TRUE(menu_events.empty());
}

TEST_F(CoreStandardActions, TheFocusedWindowWinsOverTheWindowThatShowsTheMenu)
{
    // A menu shown in "other" while "main" has the keyboard acts on "main",
    // as a shortcut pressed in "main" would.
    ASSERT_TRUE(running->on_main([&] { return running->handle().set_window_menu("other", menu); }).ok());
    ASSERT_TRUE(choose(StandardItem::Copy).ok());
    EXPECT_EQ(main->editing_commands(), std::vector<EditingCommand> { EditingCommand::Copy });
    EXPECT_TRUE(other->editing_commands().empty());

    // Once "other" has the keyboard, it gets them.
    ASSERT_TRUE(running->on_main([&] { return other->show(); }).ok());
    // The window is shown first and then focused, and from here on the choices follow the
    // keyboard.
    ASSERT_TRUE(running->on_main([&] { return other->set_focus(); }).ok());
    ASSERT_TRUE(choose(StandardItem::Paste).ok());
    EXPECT_EQ(other->editing_commands(), std::vector<EditingCommand> { EditingCommand::Paste });
    // Still one command, the earlier Copy: the Paste went to "other" instead of to both windows.
    EXPECT_EQ(main->editing_commands().size(), 1u);
}

// Covers the fallback order when no window has the keyboard: first the window the menu belongs to,
// then none at all. The application menu has to be tried before the pop-up, because the pop-up
// gives the same menu a window.
TEST_F(CoreStandardActions, WithoutAFocusedWindowTheMenusOwnWindowIsInUse)
{
    ASSERT_TRUE(running->on_main([&] { return main->hide(); }).ok());
    // "other" was set up without focus, so once "main" is hidden and has lost it, no window is
    // left with the keyboard. The rest of the test depends on this.
    ASSERT_FALSE(running->on_main([&] { return main->is_focused().value(); }));
    // The application menu is shown in no window: nothing to act on, but
    // About still shows, without a window's icon.
    ASSERT_TRUE(choose(StandardItem::SelectAll).ok());
    ASSERT_TRUE(choose(StandardItem::About).ok());
    EXPECT_TRUE(main->editing_commands().empty());
    EXPECT_TRUE(other->editing_commands().empty());
    EXPECT_EQ(running->on_main([&] { return platform->about_panels(); }), std::vector<std::string> { "-" });

    // A pop-up menu in "other" acts on "other".
    ASSERT_TRUE(running->on_main([&] { return running->handle().popup_menu("other", menu, std::nullopt); }).ok());
    ASSERT_TRUE(choose(StandardItem::Cut).ok());
    // "other" gets the command although it has no focus, because the menu was opened in it.
    EXPECT_EQ(other->editing_commands(), std::vector<EditingCommand> { EditingCommand::Cut });
    EXPECT_TRUE(main->editing_commands().empty());
}

TEST_F(CoreStandardActions, WithoutAnyWindowOnlyAboutAndQuitDoAnything)
{
    // Both windows go while the loop keeps running, which the choices below need.
    running->on_main([&] {
        main->simulate_destroy();
        other->simulate_destroy();
    });
    for (auto kind : shell::all_standard_items()) {
        // Quit would end the loop before the remaining items were tried, so it comes last, on its
        // own.
        if (kind != StandardItem::Quit) {
            EXPECT_TRUE(choose(kind).ok()) << shell::standard_item_name(kind);
        }
    }
    // The test windows are still held by shared pointers, so what they recorded can be read after
    // their destruction.
    EXPECT_TRUE(main->editing_commands().empty());
    EXPECT_TRUE(other->editing_commands().empty());
    EXPECT_EQ(main->minimize_requests() + other->minimize_requests(), 0);
    // One panel in the whole round, shown for no window, so no item other than About opened one.
    EXPECT_EQ(running->on_main([&] { return platform->about_panels(); }), std::vector<std::string> { "-" });
    ASSERT_TRUE(choose(StandardItem::Quit).ok());
    EXPECT_TRUE(running->finish().ok());
}

}
}
