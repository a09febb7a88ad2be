/*
 * Starts the whole program on a test platform, picks entries of its installed menu bar by id, and
 * checks what the program did through that platform: windows created, scripts run in the main
 * page, addresses opened in the browser. The tests run off the program's main thread, so platform
 * calls that act on windows or menus go through running->on_main, and counters are read after the
 * choice has returned. Most tests note a count first and compare it afterwards, because start-up
 * itself creates the main window and may run scripts.
 */
#include "app/context.h"
#include "app/run.h"
#include "app_fixture.h"
#include "config/build_settings.h"
#include "config/config.h"
#include "menu/menu_events.h"
#include "offline_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

// The program as it starts, on the display-free shell, with its menu bar
// installed by the set-up step.
class ProgramMenus : public testing::ProgramTest {
protected:
    // The ready check is an ASSERT inside a helper, so a failed start ends this helper and marks
    // the test as failed, but does not by itself stop a test body that called start directly.
    void start(shell::Context context = testing::program_context())
    {
        start_program(std::move(context));
        ASSERT_TRUE(running->ready());
    }

    void SetUp() override { start(); }

    // Runs the choice on the main thread and waits for its result. The ASSERT covers the platform
    // accepting the choice, not the effect of the entry, so an entry whose work fails can still
    // pass here.
    void choose(const std::string& id)
    {
        auto chosen = running->on_main([&] { return platform->simulate_menu_choice(id); });
        ASSERT_TRUE(chosen.ok()) << chosen.error().message();
    }
};

TEST_F(ProgramMenus, TheSetUpStepInstallsTheMenuBarNamedAfterTheTrimmedApplicationName)
{
    // SetUp has already started a program with the default context. It is dropped before a second
    // one is started with a different package name.
    running.reset();
    auto context = app::make_context(config::build_config());
    context.package.name = " \tTessaly\n ";
    start(context);
    auto bar = running->on_main([&] { return platform->app_menu(); });
    ASSERT_TRUE(bar);
    std::vector<std::string> titles;
    for (const auto& menu : bar->items())
        titles.push_back(menu->text());
    EXPECT_EQ(titles, (std::vector<std::string> { "Tessaly", "File", "Edit", "View", "Window", "Help" }));
    auto application = bar->items().front()->submenu()->items();
    // The index counts separators too, since items() lists them, so an entry added above this one
    // shifts it.
    EXPECT_EQ(application[6]->text(), "Hide Tessaly");
    EXPECT_EQ(application.back()->text(), "Quit Tessaly");
}

TEST_F(ProgramMenus, ChangelogTellsTheMainPageAndLeavesTheHiddenWindowHidden)
{
    main = platform->window("main");
    running->on_main([&] { main->simulate_close_request(); });
    ASSERT_FALSE(main->visible());
    // Only the growth is compared, as start-up may already have run scripts in this page.
    auto before = main->scripts().size();

    choose("whats_new");
    auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), before + 1);
    EXPECT_EQ(scripts.back(), "window.dispatchEvent(new Event('show-changelog'))");
    running->on_main([&] {
        EXPECT_FALSE(main->visible());
        EXPECT_FALSE(main->focused());
    });
}

TEST_F(ProgramMenus, ChangelogWithoutAMainWindowDoesNothing)
{
    running->on_main([&] { platform->window("main")->simulate_destroy(); });
    ASSERT_FALSE(running->handle().get_window("main"));
    choose("whats_new");
    // The count covers windows ever created, destroyed ones included: it is still 1 after the main
    // window has gone, and a replacement window would make it 2.
    EXPECT_EQ(platform->created_windows().size(), 1u);
}

TEST_F(ProgramMenus, OpenWebsiteOpensTheServiceOriginWithoutATrailingSlash)
{
    choose("open_website");
    auto origin = std::string(config::build::service_origin);
    // The expected text below is built from the same constant, so a trailing slash would go
    // unnoticed there and needs its own check.
    ASSERT_FALSE(origin.ends_with("/"));
    EXPECT_EQ(platform->opened(), (std::vector<std::string> { "open " + origin }));
}

TEST_F(ProgramMenus, AFailedOpeningIsIgnored)
{
    platform->fail_opening_with("no browser");
    choose("open_website");
    // The second choice shows that the first failure left the handler working. Both choices must
    // succeed, as choose asserts, although nothing was opened.
    choose("open_website");
    EXPECT_TRUE(platform->opened().empty());
}

TEST_F(ProgramMenus, AboutOpensOneFixedWindowOnTheAboutPage)
{
    choose("about");
    auto about = platform->window("about");
    ASSERT_TRUE(about);
    const auto& settings = about->settings();
    EXPECT_EQ(settings.url, "about-page://index");
    EXPECT_EQ(settings.title, "");
    EXPECT_EQ(settings.inner_size.width, 320);
    EXPECT_EQ(settings.inner_size.height, 280);
    EXPECT_FALSE(settings.resizable);
    EXPECT_FALSE(settings.minimizable);
    EXPECT_FALSE(settings.maximizable);
    EXPECT_TRUE(settings.closable);
    EXPECT_TRUE(settings.center);
    EXPECT_TRUE(settings.hidden_title);
    EXPECT_EQ(settings.title_bar_style, shell::TitleBarStyle::Overlay);
    EXPECT_TRUE(settings.navigation_handler);
    EXPECT_TRUE(running->on_main([&] { return about->visible(); }));
}

TEST_F(ProgramMenus, OnlyTheMainWindowHoldsTheApplicationMenu)
{
    // The program's windows: the main one, the About window, and a sign-in
    // pop-up that the main window's page opened on a click.
    choose("about");
    main = platform->window("main");
    ASSERT_TRUE(main);
    auto popup = running->on_main([&] {
        // The user action comes before the pop-up request, so that the request counts as following
        // a click.
        main->simulate_user_action();
        return main->simulate_popup_request("https://accounts.example.com/signin", true);
    });
    ASSERT_TRUE(popup);
    const std::pair<std::shared_ptr<shell::testing::TestWindow>, bool> windows[] = {
        { main, true },
        { platform->window("about"), false },
        { popup, false },
    };
    for (const auto& [window, holds] : windows) {
        ASSERT_TRUE(window);
        EXPECT_EQ(window->settings().holds_app_menu, holds) << window->label();
    }
}

TEST_F(ProgramMenus, ASecondAboutOnlyFocusesTheOpenWindow)
{
    choose("about");
    auto about = platform->window("about");
    running->on_main([&] {
        // The position serves as a mark: a window that was created anew or centred again by the
        // second choice would not be at 40, 50.
        about->simulate_move({ 40, 50 });
        // Hidden and shown again, the window is open but has lost the focus.
        (void)about->hide();
        (void)about->show();
    });
    ASSERT_FALSE(running->on_main([&] { return about->focused(); }));
    auto created = platform->created_windows().size();

    choose("about");
    EXPECT_EQ(platform->created_windows().size(), created);
    EXPECT_TRUE(running->on_main([&] { return about->focused(); }));
    auto position = running->on_main([&] { return about->outer_position(); });
    ASSERT_TRUE(position.ok());
    EXPECT_EQ(position.value(), (shell::PhysicalPosition { 40, 50 }));
    EXPECT_EQ(running->on_main([&] { return about->url(); }).value(), "about-page://index");
}

TEST_F(ProgramMenus, ClosingTheAboutWindowDestroysItAndTheNextChoiceOpensANewOne)
{
    choose("about");
    auto first = platform->window("about");
    running->on_main([&] { first->simulate_close_request(); });
    EXPECT_TRUE(first->destroyed());
    EXPECT_FALSE(running->handle().get_window("about"));

    choose("about");
    auto second = running->handle().get_window("about");
    ASSERT_TRUE(second);
    // Holding the first window keeps its memory in use, so the second cannot get the same address
    // by chance and the pointers can be compared.
    EXPECT_NE(second.get(), first.get());
}

TEST_F(ProgramMenus, OnlyTheMainWindowsPageMayStartSoundWithoutAClick)
{
    choose("about");
    EXPECT_EQ(platform->window("about")->settings().autoplay, shell::MediaAutoplay::Default);
    EXPECT_EQ(platform->window("main")->settings().autoplay, shell::MediaAutoplay::Allowed);
}

TEST_F(ProgramMenus, TheAboutWindowSendsWebAddressesToTheBrowserAndLoadsTheRest)
{
    choose("about");
    auto about = platform->window("about");
    struct Case {
        std::string url;
        bool loads;
    };
    // The web schemes match in any letter case, as with HTTPS, and must match whole: httpx begins
    // with http but loads in the window like the other schemes.
    const std::vector<Case> cases {
        { "https://tessaly.app/about", false },
        { "http://example.com/", false },
        { "HTTPS://Example.com/Path", false },
        { "about-page://index", true },
        { "about-page://help", true },
        { "mailto:team@example.com", true },
        { "httpx://example.com/", true },
    };
    std::vector<std::string> expected_opened;
    for (const auto& [url, loads] : cases) {
        SCOPED_TRACE(url);
        // A copy: clang 14 cannot capture a structured binding.
        const std::string address = url;
        auto before = running->on_main([&] { return about->url(); }).value();
        EXPECT_EQ(running->on_main([&] { return about->simulate_navigation(address); }), loads);
        auto after = running->on_main([&] { return about->url(); }).value();
        EXPECT_EQ(after, loads ? url : before);
        if (!loads)
            expected_opened.push_back("open " + url);
    }
    // Compares order and spelling as well: the address in capitals reaches the browser unchanged.
    EXPECT_EQ(platform->opened(), expected_opened);
}

TEST_F(ProgramMenus, TheAboutWindowRefusesWebAddressesAlsoWhenTheBrowserCannotOpenThem)
{
    choose("about");
    platform->fail_opening_with("no browser");
    auto about = platform->window("about");
    // The refusal does not depend on the browser: the address stays out of the window even though
    // opening it elsewhere fails.
    EXPECT_FALSE(running->on_main([&] { return about->simulate_navigation("https://tessaly.app/about"); }));
    EXPECT_EQ(running->on_main([&] { return about->url(); }).value(), "about-page://index");
}

TEST_F(ProgramMenus, CheckForUpdatesReturnsAtOnceAndLeavesWindowsAndBrowserAlone)
{
    main = platform->window("main");
    auto scripts = main->scripts().size();
    choose("check_for_updates");
    choose("check_for_updates");
    EXPECT_EQ(platform->created_windows().size(), 1u);
    EXPECT_EQ(main->scripts().size(), scripts);
    EXPECT_TRUE(platform->opened().empty());
}

TEST_F(ProgramMenus, UnknownIdentifiersAreIgnored)
{
    main = platform->window("main");
    auto scripts = main->scripts().size();
    // The handler is called directly because the platform refuses to choose an id that no shown
    // menu holds. Ids are compared exactly, so a capital letter, a hyphen for an underscore or a
    // trailing space makes them unknown.
    running->on_main([&] {
        for (const char* id : { "About", "WHATS_NEW", "open-website", "", "about " })
            menu::handle_menu_event(running->handle(), id, "https://example.com");
    });
    EXPECT_EQ(platform->created_windows().size(), 1u);
    EXPECT_EQ(main->scripts().size(), scripts);
    EXPECT_TRUE(platform->opened().empty());
}

TEST_F(ProgramMenus, StandardItemsNeverReachTheHandler)
{
    main = platform->window("main");
    auto scripts = main->scripts().size();
    auto bar = running->on_main([&] { return platform->app_menu(); });
    for (const auto& menu : bar->items()) {
        for (const auto& item : menu->submenu()->items()) {
            // These three are left out because Quit ends the event loop and the other two hide the
            // main window, while the editing commands checked below need it to stay in use.
            if (item->kind() == shell::MenuItemKind::Standard && item->standard_kind() != shell::StandardItem::Quit
                && item->standard_kind() != shell::StandardItem::CloseWindow
                && item->standard_kind() != shell::StandardItem::Hide)
                choose(item->id());
        }
    }
    EXPECT_EQ(platform->created_windows().size(), 1u);
    EXPECT_EQ(main->scripts().size(), scripts);
    EXPECT_TRUE(platform->opened().empty());
    // They ran their own actions instead.
    using shell::EditingCommand;
    // The commands come in the order of the Edit menu, as the loop walks the bar from front to
    // back.
    EXPECT_EQ(running->on_main([&] { return main->editing_commands(); }),
        (std::vector<EditingCommand> { EditingCommand::Undo, EditingCommand::Redo, EditingCommand::Cut,
            EditingCommand::Copy, EditingCommand::Paste, EditingCommand::SelectAll }));
}

TEST_F(ProgramMenus, CloseWindowHidesTheMainWindowAndTheProgramRunsOn)
{
    auto bar = running->on_main([&] { return platform->app_menu(); });
    // Entry 1 of the bar is File, and its first item is Close Window. The id is read from the
    // item, so the test does not depend on how it was made.
    auto close = bar->items()[1]->submenu()->items().front();
    choose(close->id());
    main = platform->window("main");
    // The program turns the close request into hiding. Without such handling the same standard
    // item destroys the window.
    EXPECT_FALSE(main->destroyed());
    EXPECT_FALSE(running->on_main([&] { return main->visible(); }));
    EXPECT_TRUE(running->handle().get_window("main"));
}

using ProgramMenuFailure = testing::ProgramTest;

TEST_F(ProgramMenuFailure, AMenuThatCannotBeInstalledEndsStartUp)
{
    // The failure has to be set before the program starts, as the set-up step installs the menu
    // bar. The fixture is used without ProgramMenus, whose SetUp would expect a ready program.
    fresh_platform().fail_app_menu_with("the menu bar was refused");
    start_program();
    auto result = running->finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Failed to setup app: the menu bar was refused");
}

}
}
