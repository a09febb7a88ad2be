// The Dock hooks keep the first application handle for the life of the
// process, and the App Nap activity is never ended, so these tests share one
// application, started before any of them, in an executable of their own.

#include "app/setup.h"
#include "app_fixture.h"
#include "dock/app_nap.h"
#include "dock/delegate_hooks.h"
#include "dock/dock_menu.h"
#include "macos/appkit.h"
#include "macos/application_delegate.h"
#include "shell/app_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tessaly::dock {
namespace {

using shell::testing::TestPlatform;

// Google Test calls SetUp once before the first test and TearDown after the last, which gives all
// tests the same application. The members are static so that fixtures and plain tests can reach
// them without the environment object.
class SharedApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto owned = std::make_unique<TestPlatform>();
        // The raw pointer is taken before ownership moves into the builder; the tests use it for
        // as long as the application runs.
        platform = owned.get();
        shell::Builder builder(std::move(owned));
        running = std::make_unique<testing::RunningApp>(
            std::move(builder), *platform, testing::windows_context({ "main", "about" }));
        ASSERT_TRUE(running->ready());
    }
    // Ends the application while the test program is still in main, not during the destruction of
    // static objects.
    void TearDown() override { running.reset(); }

    static inline TestPlatform* platform = nullptr;
    static inline std::unique_ptr<testing::RunningApp> running;
};

// The initialiser runs before main, which registers the environment in time for RUN_ALL_TESTS.
// Google Test takes ownership of the object, so nothing here deletes it.
const auto* const shared_app = ::testing::AddGlobalTestEnvironment(new SharedApp);

// The exact script a Dock action runs in the page. Tests compare whole strings, so spacing and
// quotes matter.
std::string script_for(const char* action)
{
    return std::string("window.dispatchEvent(new CustomEvent('dock-media-control', { detail: { action: '") + action
        + "' } }));";
}

class DockHooks : public ::testing::Test {
protected:
    template<typename Work>
    auto on_main(Work work)
    {
        return SharedApp::running->on_main(std::move(work));
    }

    // The hooks go onto the class of the current delegate, so the delegate is installed first.
    // Both steps are repeated for each test because some tests put another delegate in place.
    void SetUp() override
    {
        main = SharedApp::platform->window("main");
        // The window is shared and its script list keeps growing from test to test. This count
        // marks where the present test begins.
        scripts_before = main->scripts().size();
        on_main([] {
            install_application_delegate();
            install(SharedApp::running->handle());
        });
    }

    std::vector<std::string> new_scripts()
    {
        // Empty work sent to the main thread: once it has run, scripts queued there earlier have
        // run too and are in the list.
        on_main([] {});
        auto all = main->scripts();
        return { all.begin() + static_cast<long>(scripts_before), all.end() };
    }

    id delegate() { return NSApplication::sharedApplication()->delegate(); }

    std::shared_ptr<shell::testing::TestWindow> main;
    std::size_t scripts_before = 0;
};

// Makes an Objective-C class without methods of its own. The runtime knows classes by name, so the
// counter gives DockHooksTest0, DockHooksTest1 and so on. A registered class stays for the life of
// the process, and methods added by one test would otherwise show up in another.
Class fresh_class()
{
    static std::atomic<int> counter = 0;
    Class cls = objc_allocateClassPair(NSObjectClass(), "DockHooksTest" + std::to_string(counter++));
    objc_registerClassPair(cls);
    return cls;
}

// Lets objc_new create an instance of a class chosen at run time. It adds no behaviour, so what
// the object answers depends on the methods added to that class.
class Plain final : public objc_object {
public:
    explicit Plain(Class cls)
        : objc_object(cls)
    {
    }
};

// Sets a delegate of a new class for the test; the shell's comes back afterwards.
struct DelegateOfClass {
    explicit DelegateOfClass(Class cls)
    {
        auto* delegate = objc_new<Plain>(cls);
        NSApplication::sharedApplication()->setDelegate(delegate);
        // Gives up the creator's reference. The application's own reference has to keep the
        // delegate alive, since the test sends messages to it afterwards.
        objc_release(delegate);
    }
    ~DelegateOfClass() { install_application_delegate(); }
};

// A method implementation is a plain function and cannot capture, so the count lives outside the
// test, which sets it to zero before use.
int own_dock_next_calls = 0;
void own_dock_next(id, SEL, id)
{
    ++own_dock_next_calls;
}

TEST_F(DockHooks, TheShellsDelegateGainsTheDockMenuItsActionsAndTheReopenHook)
{
    Class cls = object_getClass(delegate());
    EXPECT_STREQ(class_getName(cls), application_delegate_class);
    const auto& sel = dock_selectors();
    for (SEL selector :
        { sel.dock_menu, sel.play_pause, sel.next, sel.previous, sel.toggle_shuffle, sel.toggle_repeat, sel.reopen })
        EXPECT_TRUE(class_respondsToSelector(cls, selector)) << sel_getName(selector);
    // Type encodings list the result, then self, the selector and the arguments. "@@:@" returns an
    // object and takes one, "v@:@" returns nothing, and "B@:@B" returns a BOOL and takes an object
    // and a BOOL.
    EXPECT_EQ(class_lookupMethod(cls, sel.dock_menu).types, "@@:@");
    EXPECT_EQ(class_lookupMethod(cls, sel.next).types, "v@:@");
    EXPECT_EQ(class_lookupMethod(cls, sel.reopen).types, "B@:@B");
    EXPECT_EQ(class_lookupMethod(cls, sel.reopen).imp, objc_imp(application_should_handle_reopen));
}

TEST_F(DockHooks, ChoosingEachItemOfTheDockMenuRunsItsActionInTheMainPage)
{
    // The fields are has_track, is_playing, shuffle and repeat. A track is needed here, because
    // without one everything but the play item is disabled.
    update_playback_state({ true, true, false, false });
    std::vector<std::string> chosen;
    on_main([&] {
        AutoreleasePool pool;
        auto* menu = static_cast<NSMenu*>(
            objc_msgSend<id, id>(delegate(), dock_selectors().dock_menu, NSApplication::sharedApplication()));
        // Autoreleased: only the pool's reference is left.
        EXPECT_EQ(objc_retainCount(menu), 1);
        for (long i = 0; i < menu->numberOfItems(); ++i) {
            // The call tells whether an action was sent. The separator sends none, so six menu
            // entries give five titles.
            if (menu->performActionForItemAtIndex(i))
                chosen.push_back(menu->itemAtIndex(i)->title());
        }
    });
    EXPECT_EQ(chosen, (std::vector<std::string> { "Pause", "Next", "Previous", "Shuffle", "Repeat" }));
    EXPECT_EQ(new_scripts(),
        (std::vector<std::string> { script_for("play_pause"), script_for("next"), script_for("previous"),
            script_for("toggle_shuffle"), script_for("toggle_repeat") }));
    // The playback record is shared by the whole process; later tests expect to start from the
    // defaults.
    update_playback_state({});
}

TEST_F(DockHooks, TheActionNamedForEachItemsSelectorIsTheOneItsMethodSends)
{
    // The panel's status icon sends the action named for the Dock item's
    // selector instead of messaging the delegate; the two must agree.
    std::vector<std::string> by_method;
    std::vector<std::string> by_name;
    on_main([&] {
        AutoreleasePool pool;
        // Unlike the menu returned by the delegate's method, this one belongs to the caller and is
        // released below.
        auto* menu = dock_menu_for({ true, false, false, false }, delegate());
        for (long i = 0; i < menu->numberOfItems(); ++i) {
            auto* item = menu->itemAtIndex(i);
            if (item->isSeparatorItem())
                continue;
            auto action = dock_action_for(item->action());
            ASSERT_TRUE(action) << item->title();
            // by_name is built from the selector lookup, while performing the item runs the
            // delegate's method and leaves its script in the page. Comparing the two lists checks
            // one path against the other.
            by_name.push_back(dock_action_script(*action));
            (void)menu->performActionForItemAtIndex(i);
        }
        objc_release(menu);
    });
    by_method = new_scripts();
    EXPECT_EQ(by_method.size(), 5u);
    EXPECT_EQ(by_name, by_method);
    // The reopen selector belongs to the hooks but to no menu item, so it has no action.
    EXPECT_FALSE(dock_action_for(dock_selectors().reopen));
}

TEST_F(DockHooks, PlayAndPauseSendTheSameActionAndDisabledItemsSendNothing)
{
    on_main([&] {
        // Without a track just the first item is enabled. Performing all items in both rounds must
        // therefore leave two scripts, play_pause each time.
        for (bool playing : { false, true }) {
            update_playback_state({ false, playing, false, false });
            AutoreleasePool pool;
            auto* menu = static_cast<NSMenu*>(application_dock_menu(delegate(), dock_selectors().dock_menu, nil));
            EXPECT_EQ(menu->itemAtIndex(0)->title(), playing ? "Pause" : "Play");
            for (long i = 0; i < menu->numberOfItems(); ++i)
                (void)menu->performActionForItemAtIndex(i);
        }
    });
    EXPECT_EQ(new_scripts(), (std::vector<std::string> { script_for("play_pause"), script_for("play_pause") }));
    update_playback_state({});
}

TEST_F(DockHooks, OpeningTheMenuTwiceGivesTwoSeparateEqualMenus)
{
    on_main([&] {
        AutoreleasePool pool;
        auto* first = static_cast<NSMenu*>(application_dock_menu(delegate(), nullptr, nil));
        auto* second = static_cast<NSMenu*>(application_dock_menu(delegate(), nullptr, nil));
        // Each opening builds a new menu with new items; titles and enabled flags agree because
        // the state has not changed in between.
        EXPECT_NE(first, second);
        ASSERT_EQ(first->numberOfItems(), second->numberOfItems());
        for (long i = 0; i < first->numberOfItems(); ++i) {
            EXPECT_NE(first->itemAtIndex(i), second->itemAtIndex(i));
            EXPECT_EQ(first->itemAtIndex(i)->title(), second->itemAtIndex(i)->title());
            EXPECT_EQ(first->isItemEnabled(i), second->isItemEnabled(i));
        }
    });
}

TEST_F(DockHooks, ADockActionLeavesAHiddenMainWindowHidden)
{
    on_main([&] {
        (void)main->hide();
        objc_msgSend<void, id>(delegate(), dock_selectors().next, nil);
    });
    EXPECT_EQ(new_scripts(), std::vector<std::string> { script_for("next") });
    EXPECT_FALSE(main->visible());
    // The window is shared, so it is made visible again for the tests that follow.
    on_main([&] { (void)main->show(); });
}

TEST_F(DockHooks, ReopeningShowsAndFocusesAHiddenMainWindowAndAnswersNo)
{
    // The flag must make no difference: the main window is shown in both rounds. Answering NO
    // tells AppKit not to do its own reopen handling as well.
    for (BOOL has_visible_windows : { NO, YES }) {
        BOOL answer = YES;
        on_main([&] {
            (void)main->hide();
            answer = objc_msgSend<BOOL, id, BOOL>(
                delegate(), dock_selectors().reopen, NSApplication::sharedApplication(), has_visible_windows);
        });
        // Lets work that the hook queued on the main thread finish before the window is examined.
        on_main([] {});
        EXPECT_EQ(answer, NO);
        EXPECT_TRUE(main->visible());
        EXPECT_TRUE(main->focused());
    }
}

TEST_F(DockHooks, ReopeningAMinimisedWindowUnminimisesAndFocusesIt)
{
    on_main([&] {
        main->set_minimized(true);
        (void)main->hide();
        EXPECT_EQ(application_should_handle_reopen(delegate(), dock_selectors().reopen, nil, YES), NO);
    });
    on_main([] {});
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(main->focused());
    EXPECT_FALSE(main->is_minimized().value());
}

TEST_F(DockHooks, ReopeningAsAPlainFunctionWorksFromAnyThread)
{
    on_main([&] { (void)main->hide(); });
    // The call comes from a thread that ends at once, so the empty work after it is what makes
    // sure the window has been handled.
    std::thread([] { reopen(SharedApp::running->handle()); }).join();
    on_main([] {});
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(main->focused());
}

TEST_F(DockHooks, ASecondInstallKeepsTheFirstHandleAndAddsNothingTwice)
{
    // An application that never ran: it has no main window to send to.
    shell::AppHandle other(std::make_shared<shell::AppCore>(std::make_unique<TestPlatform>()));
    Class cls = object_getClass(delegate());
    auto before = class_lookupMethod(cls, dock_selectors().next).imp;
    on_main([&] {
        install(other);
        // Sent through the handle that was kept. Had the second install replaced it, the action
        // would go to an application without a main window and no script would arrive.
        emit_action("next");
    });
    EXPECT_EQ(new_scripts(), std::vector<std::string> { script_for("next") });
    EXPECT_EQ(class_lookupMethod(cls, dock_selectors().next).imp, before);
    ASSERT_TRUE(APP_HANDLE());
    EXPECT_TRUE(APP_HANDLE()->get_window("main"));
}

TEST_F(DockHooks, AClassThatAnswersDockNextKeepsItButTheReopenHookIsAlwaysReplaced)
{
    Class cls = fresh_class();
    const auto& sel = dock_selectors();
    // Both methods exist before the install. It keeps the class's own dockNext:, adds those that
    // are absent, such as dockPrevious:, and replaces the reopen method.
    class_addMethod(cls, sel.next, objc_imp(own_dock_next), "v@:@");
    class_addMethod(cls, sel.reopen, objc_imp(+[](id, SEL, id, BOOL) -> BOOL { return YES; }), "B@:@B");
    on_main([&] {
        // The scope ends inside the main-thread work, so the shell's delegate is put back on the
        // main thread too.
        DelegateOfClass with(cls);
        install(SharedApp::running->handle());
        own_dock_next_calls = 0;
        objc_msgSend<void, id>(delegate(), sel.next, nil);
        EXPECT_EQ(own_dock_next_calls, 1);
        EXPECT_TRUE(class_respondsToSelector(cls, sel.previous));
        EXPECT_EQ(class_lookupMethod(cls, sel.reopen).imp, objc_imp(application_should_handle_reopen));
    });
    // The class's own method just counts, so an empty list shows that the shell's version did not
    // run beside it.
    EXPECT_TRUE(new_scripts().empty());
}

TEST_F(DockHooks, OffTheMainThreadOrWithoutADelegateNothingIsAdded)
{
    Class cls = fresh_class();
    const auto& sel = dock_selectors();
    on_main([&] {
        // Set by hand and not through DelegateOfClass, because this delegate has to stay in place
        // after the block ends, for the install from the other thread.
        auto* other = objc_new<Plain>(cls);
        NSApplication::sharedApplication()->setDelegate(other);
        objc_release(other);
    });
    std::thread([] { install(SharedApp::running->handle()); }).join();
    EXPECT_FALSE(class_respondsToSelector(cls, sel.dock_menu));
    EXPECT_FALSE(class_respondsToSelector(cls, sel.reopen));
    on_main([] {
        // With no delegate there is no class to add to, and the install must simply return. The
        // last call restores the shell's delegate for later tests.
        NSApplication::sharedApplication()->setDelegate(nil);
        install(SharedApp::running->handle());
        install_application_delegate();
    });
}

TEST(DockHooksDeathTest, TheDockMenuOffTheMainThreadStopsTheProgram)
{
    // The shared application already runs threads, and a plain fork would copy just the calling
    // one. The threadsafe style starts the test program afresh for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(application_dock_menu(nil, nullptr, nil), "dock menu callback should run on the main thread");
}

TEST(AppNap, SetUpBeginsOneUserInitiatedActivityThatIsNeverEndedAndKeepsPagesAwake)
{
    auto* info = NSProcessInfo::processInfo();
    // Depends on no other test in this program running the set-up, because the activity stays once
    // it has begun.
    ASSERT_TRUE(info->activities().empty());
    EXPECT_TRUE(SharedApp::running->on_main([] { return SharedApp::platform->hidden_page_throttling(); }));

    auto done = SharedApp::running->on_main([] { return app::setup(SharedApp::running->handle()); });
    ASSERT_TRUE(done.ok());

    auto activities = info->activities();
    ASSERT_EQ(activities.size(), 1u);
    // 0xEFFFFF is 0xFFFFFF with bit 20 cleared, and that bit is the one for disabling idle system
    // sleep tested below.
    EXPECT_EQ(activities[0].options, 0xEFFFFFu);
    EXPECT_EQ(activities[0].reason, "Preventing App Nap to allow background audio playback");
    // Idle system sleep and display sleep stay allowed; sudden and automatic
    // termination are off.
    EXPECT_EQ(activities[0].options & NSActivityIdleSystemSleepDisabled, 0u);
    EXPECT_EQ(activities[0].options & NSActivityIdleDisplaySleepDisabled, 0u);
    EXPECT_NE(activities[0].options & NSActivitySuddenTerminationDisabled, 0u);
    EXPECT_NE(activities[0].options & NSActivityAutomaticTerminationDisabled, 0u);
    EXPECT_FALSE(SharedApp::running->on_main([] { return SharedApp::platform->hidden_page_throttling(); }));
    // The set-up step also installed the Dock hooks.
    EXPECT_TRUE(class_respondsToSelector(
        object_getClass(NSApplication::sharedApplication()->delegate()), dock_selectors().dock_menu));
}

}
}
