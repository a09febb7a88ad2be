/*
 * Tests how the program recovers when the main window cannot load its page or its web process
 * ends. The first tests check the rules alone: causes, delays, crash counting and the text of the
 * offline page. The Recovery tests run the whole program on a simulated platform: they report a
 * failure, let the posted work run, and then compare the window's log of loads and the platform's
 * pending timers with the expected ones. Simulated time moves on only through advance. The last
 * tests use the same fixture for menu actions, Hide and the About window.
 */
#include "app/context.h"
#include "app/run.h"
#include "app/second_launch.h"
#include "app_fixture.h"
#include "config/config.h"
#include "menu/about_window.h"
#include "offline_program.h"
#include "shell/app_core.h"
#include "web/deep_link.h"
#include "web/page_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using shell::PageLoad;
using shell::StandardItem;
using shell::WebProcessEnd;
using Cause = shell::PageLoadFailure::Cause;

// A reason text is required for each cause, even for Cancelled and Other, which do not bring up
// the offline page.
TEST(PageRecoveryRules, OnlyTheNetworkFailuresRetryByThemselves)
{
    struct Case {
        Cause cause;
        bool network;
    };
    for (auto [cause, network] :
        std::vector<Case> { { Cause::NameNotResolved, true }, { Cause::ConnectionRefused, true },
            { Cause::ConnectionReset, true }, { Cause::TimedOut, true }, { Cause::NoRoute, true },
            { Cause::Certificate, false }, { Cause::Cancelled, false }, { Cause::Other, false } }) {
        EXPECT_EQ(web::is_network_failure(cause), network) << static_cast<int>(cause);
        EXPECT_FALSE(web::failure_reason(cause).empty());
    }
}

// Attempts count from 1. The waits double from 2 s to 4 s and 8 s; the fourth would be 16 s but is
// held at 15 s, and so are the later ones.
TEST(PageRecoveryRules, TheRetryDelayStartsAtTwoSecondsAndDoublesUpToAMinute)
{
    std::vector<std::chrono::milliseconds> delays;
    for (int attempt = 1; attempt <= 9; ++attempt)
        delays.push_back(web::retry_delay(attempt));
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds> { 2s, 4s, 8s, 15s, 15s, 15s, 15s, 15s, 15s }));
    // Doubling 2 s 999 times fits no integer type, so this checks that the cap still holds far
    // beyond the point where plain doubling would overflow.
    EXPECT_EQ(web::retry_delay(1000), 15s);
}

// The counter answers true when a crash is the third within less than 60 seconds, and then forgets
// the crashes it has counted.
TEST(PageRecoveryRules, TheThirdCrashWithinAMinuteEndsTheReloading)
{
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> crashes;
        // Holds the expected answer for the crash at the same position, so both lists of a row
        // need the same length.
        std::vector<bool> gives_up;
    };
    // At 60 s the first crash is exactly a minute old and no longer counts, so only two remain; at
    // 59 s it still counts and makes three. In the row that starts anew, the true at 2 s clears
    // the count, so the crashes at 3 s and 4 s are the first and second of a new series.
    const std::vector<Case> cases {
        { "three quickly", { 0s, 1s, 2s }, { false, false, true } },
        { "the first too old", { 0s, 30s, 60s }, { false, false, false } },
        { "just inside the minute", { 0s, 30s, 59s }, { false, false, true } },
        { "count starts anew after giving up", { 0s, 1s, 2s, 3s, 4s }, { false, false, true, false, false } },
        { "spread out", { 0s, 61s, 122s, 183s }, { false, false, false, false } },
    };
    for (const auto& test : cases) {
        // The counter remembers crashes between calls, so each row needs its own.
        web::CrashCounter counter;
        // The times are handed to record, so the rows can span minutes without any waiting.
        web::CrashCounter::Clock::time_point start {};
        std::vector<bool> gave_up;
        for (auto at : test.crashes)
            gave_up.push_back(counter.record(start + at));
        EXPECT_EQ(gave_up, test.gives_up) << test.name;
    }
}

TEST(PageRecoveryRules, TheOfflinePageEscapesWhatItShows)
{
    auto page = web::offline_page_document({ "A <b>", "x & \"y\"", "later" });
    EXPECT_NE(page.find("A &lt;b&gt;"), std::string::npos);
    // The ampersand must be escaped before the quotes, or in the same pass. Done afterwards, it
    // would turn &quot; into &amp;quot; and this text would not be found.
    EXPECT_NE(page.find("x &amp; &quot;y&quot;"), std::string::npos);
    // No double brace may be left over, so nothing that looks like a template placeholder reaches
    // the user.
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_NE(page.find("Retry"), std::string::npos);
}

// The whole program on the display-free shell.
class Recovery : public testing::ProgramTest {
protected:
    // The main window must be ready before its settings are read. When an ASSERT fails here,
    // GoogleTest skips the test body, so no test runs with an empty app_url.
    void SetUp() override
    {
        start_program();
        ASSERT_TRUE(main_window_ready());
        app_url = main->settings().url;
    }

    // Reports a failed load of the main window. True means that the program takes the failure
    // over; false means that the web view keeps its own error page. The offline page is loaded by
    // posted work, so the tests call settle before they look at the loads.
    bool fail(Cause cause, const std::string& url)
    {
        return running->on_main([&] { return main->simulate_load_failure(cause, url); });
    }
    // Lets the main thread run what the last step posted.
    void settle()
    {
        // An empty call is enough: it takes its turn behind the work already posted, so that work
        // is done when on_main returns.
        running->on_main([] {});
    }
    // A timer that fires may post work of its own, so the main thread gets a turn before the
    // caller checks anything.
    void advance(std::chrono::milliseconds by)
    {
        platform->advance_time(by);
        settle();
    }
    // Gives a copy of the main window's log, oldest entry first, as "load" or "reload" and the
    // address. The log is not emptied between steps, so the tests compare its last entry or its
    // size.
    std::vector<std::string> loads()
    {
        return running->on_main([&] { return main->loads(); });
    }
    // Requests an address of the offline scheme and gives the body, or an empty string when there
    // is no answer. The addresses ending in /retry and /home also start a load, so the main thread
    // gets a turn before the result is used.
    std::string served(const std::string& uri)
    {
        auto response = running->on_main([&] { return platform->request_uri("tessaly-offline", uri); });
        settle();
        return response ? response->body : std::string();
    }

    std::string app_url;
};

TEST_F(Recovery, ANetworkFailureShowsTheOfflinePageAndRetriesOnAGrowingSchedule)
{
    // An address below the start page, with a query, shows that the retry loads exactly what
    // failed and not just app_url.
    const auto failed = app_url + "library?tab=albums";
    ASSERT_TRUE(fail(Cause::ConnectionRefused, failed));
    settle();
    EXPECT_EQ(loads(), (std::vector<std::string> { "load tessaly-offline://main/" }));
    EXPECT_EQ(platform->pending_timers(), (std::vector<std::chrono::milliseconds> { 2s }));

    // One millisecond before the 2 s are over, the offline page must still be the only load; the
    // next millisecond fires the timer.
    advance(1999ms);
    EXPECT_EQ(loads().size(), 1u);
    advance(1ms);
    EXPECT_EQ(loads().back(), "load " + failed);

    // Still down: the next wait is twice as long.
    ASSERT_TRUE(fail(Cause::ConnectionRefused, failed));
    settle();
    EXPECT_EQ(loads().back(), "load tessaly-offline://main/");
    EXPECT_EQ(platform->pending_timers(), (std::vector<std::chrono::milliseconds> { 4s }));

    // The service answers: the outage ends and no retry comes any more.
    running->on_main([&] { main->simulate_page_load(PageLoad::Kind::Started, failed); });
    // The 4 s timer was still pending when the page started. 60 s is well past it, so a retry that
    // outlived the outage would add to the count.
    auto before = loads().size();
    advance(60s);
    EXPECT_EQ(loads().size(), before);
}

// Each of the three triggers must load the failed address without any simulated time passing.
TEST_F(Recovery, ANetworkChangeAndRetryAndTheReloadKeyRetryAtOnce)
{
    ASSERT_TRUE(fail(Cause::NameNotResolved, app_url));
    settle();
    running->on_main([&] { platform->simulate_network_change(); });
    EXPECT_EQ(loads().back(), "load " + app_url);

    ASSERT_TRUE(fail(Cause::TimedOut, app_url));
    settle();
    auto page = served("tessaly-offline://main/retry");
    // The retry address is answered with the offline page itself; the load of the failed address
    // comes in addition.
    EXPECT_NE(page.find(std::string(web::unreachable_headline)), std::string::npos);
    EXPECT_EQ(loads().back(), "load " + app_url);

    ASSERT_TRUE(fail(Cause::NoRoute, app_url));
    settle();
    running->on_main([&] { main->simulate_reload_key(); });
    EXPECT_EQ(loads().back(), "load " + app_url);
    // The timers set for the failures before are void: only one load each time.
    auto before = loads().size();
    // The clock has stood still since the first failure, so its 2 s timer would fire now if it
    // were still set.
    advance(2s);
    EXPECT_EQ(loads().size(), before);
}

TEST_F(Recovery, TheOfflinePageNamesTheCauseInPlainWords)
{
    ASSERT_TRUE(fail(Cause::ConnectionRefused, app_url));
    settle();
    auto page = served("tessaly-offline://main/");
    EXPECT_NE(page.find(std::string(web::unreachable_headline)), std::string::npos);
    EXPECT_NE(page.find("refused the connection"), std::string::npos);
    auto icon
        = running->on_main([&] { return platform->request_uri("tessaly-offline", "tessaly-offline://main/icon.png"); });
    // The icon is dereferenced next, so a missing answer has to end the test here.
    ASSERT_TRUE(icon);
    // A PNG file starts with one byte that is not a letter, followed by "PNG", hence the offset of
    // 1.
    EXPECT_EQ(icon->body.substr(1, 3), "PNG");
}

// A certificate failure shows the offline page too, but sets no timer and ignores network changes.
TEST_F(Recovery, ACertificateFailureIsNeverRetriedByItselfOnlyByTheUser)
{
    ASSERT_TRUE(fail(Cause::Certificate, app_url));
    settle();
    EXPECT_EQ(loads(), (std::vector<std::string> { "load tessaly-offline://main/" }));
    EXPECT_TRUE(platform->pending_timers().empty());
    running->on_main([&] { platform->simulate_network_change(); });
    advance(120s);
    EXPECT_EQ(loads().size(), 1u);
    auto page = served("tessaly-offline://main/");
    EXPECT_NE(page.find("identity could not be verified"), std::string::npos);
    // The page must not promise a retry that will not come.
    EXPECT_EQ(page.find("tries again by itself"), std::string::npos);

    served("tessaly-offline://main/retry");
    EXPECT_EQ(loads().back(), "load " + app_url);
}

TEST_F(Recovery, OtherFailuresAndWindowsKeepTheWebViewsOwnErrorPage)
{
    EXPECT_FALSE(fail(Cause::Cancelled, app_url));
    EXPECT_FALSE(fail(Cause::Other, app_url));
    EXPECT_FALSE(fail(Cause::Other, "https://elsewhere.example/"));
    // If a failure of the offline page brought up the offline page again, the window could go
    // round in circles.
    EXPECT_FALSE(fail(Cause::ConnectionRefused, "tessaly-offline://main/"));
    running->on_main([&] { menu::open_about_window(running->handle()); });
    auto about = platform->window("about");
    ASSERT_TRUE(about);
    // The same cause and address would be taken over in the main window; in the About window they
    // are not.
    EXPECT_FALSE(running->on_main([&] { return about->simulate_load_failure(Cause::ConnectionRefused, app_url); }));
    settle();
    EXPECT_TRUE(loads().empty());
    EXPECT_TRUE(platform->pending_timers().empty());
}

TEST_F(Recovery, ADeadSiteElsewhereOffersTheWayBackAndRetryButNoTimer)
{
    // The failure is simulated, so this only has to be an address outside the service.
    const std::string dead = "http://127.0.0.1:9/signin";
    ASSERT_TRUE(fail(Cause::ConnectionRefused, dead));
    settle();
    EXPECT_EQ(loads(), (std::vector<std::string> { "load tessaly-offline://main/" }));
    EXPECT_TRUE(platform->pending_timers().empty());
    auto page = served("tessaly-offline://main/");
    EXPECT_NE(page.find(std::string(web::elsewhere_headline)), std::string::npos);
    // Matching up to the closing tag makes sure that the words are the text of a link and not just
    // part of a sentence.
    EXPECT_NE(page.find(">Back to Tessaly</a>"), std::string::npos);
    EXPECT_NE(page.find(">Retry</a>"), std::string::npos);

    served("tessaly-offline://main/retry");
    EXPECT_EQ(loads().back(), "load " + dead);
    // The dead site fails anew before each way out is tried, so that the offline page is left once
    // by Retry, once by the reload key and once by the way home.
    ASSERT_TRUE(fail(Cause::TimedOut, dead));
    settle();
    running->on_main([&] { main->simulate_reload_key(); });
    EXPECT_EQ(loads().back(), "load " + dead);
    ASSERT_TRUE(fail(Cause::TimedOut, dead));
    settle();
    served("tessaly-offline://main/home");
    EXPECT_EQ(loads().back(), "load " + app_url);

    // The service's own failures offer no way back: Retry is the way.
    ASSERT_TRUE(fail(Cause::ConnectionRefused, app_url));
    settle();
    EXPECT_EQ(served("tessaly-offline://main/").find("Back to Tessaly"), std::string::npos);
}

// No failed address is remembered here, so both ways fall back to app_url. A plain reload would
// only show the offline page again.
TEST_F(Recovery, RetryAndTheReloadKeysGoHomeWhenNothingFailed)
{
    // The main window sent to the offline page by other means than a failure.
    running->on_main([&] { (void)main->load_url("tessaly-offline://main/"); });
    served("tessaly-offline://main/retry");
    EXPECT_EQ(loads().back(), "load " + app_url);

    running->on_main([&] { (void)main->load_url("tessaly-offline://main/"); });
    running->on_main([&] { main->simulate_reload_key(); });
    EXPECT_EQ(loads().back(), "load " + app_url);
}

TEST_F(Recovery, TheWindowGettingTheFocusRetriesAnUnreachableServiceAtOnce)
{
    // Hands the focus event straight to the application core, then runs what it posted.
    auto focus = [&](bool in) {
        running->on_main([&] { running->handle().core().window_event(*main, shell::Focused { in }); });
        settle();
    };
    focus(true);
    EXPECT_TRUE(loads().empty()) << "nothing to retry";
    ASSERT_TRUE(fail(Cause::ConnectionRefused, app_url));
    settle();
    // Losing the focus must not retry; only gaining it does.
    focus(false);
    EXPECT_EQ(loads().back(), "load tessaly-offline://main/");
    focus(true);
    EXPECT_EQ(loads().back(), "load " + app_url);

    // A certificate failure waits for the user's Retry.
    ASSERT_TRUE(fail(Cause::Certificate, app_url));
    settle();
    focus(true);
    EXPECT_EQ(loads().back(), "load tessaly-offline://main/");
}

TEST_F(Recovery, TheOfflinePageHasNoOriginForTheServicesAndKeepsThePendingLink)
{
    std::string answer;
    running->on_main([&] {
        // The reply arrives through a callback that writes to the local answer, so the test
        // settles before it reads it.
        main->simulate_page_call(
            "plugin:app|version", "{}", "tessaly-offline://main/", [&](std::string reply) { answer = reply; });
    });
    settle();
    EXPECT_NE(answer.find("not allowed by ACL"), std::string::npos) << answer;

    auto link = running->handle().state<web::DeepLinkState>();
    link->set("tessaly://album/7");
    // The start of the offline page must not use up the link, which has to wait for the service's
    // own page to start.
    running->on_main([&] { main->simulate_page_load(PageLoad::Kind::Started, "tessaly-offline://main/"); });
    auto has_link = [](const std::vector<std::string>& scripts) {
        for (const auto& script : scripts) {
            if (script.find("tessaly://album/7") != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(has_link(main->scripts()));
    running->on_main([&] { main->simulate_page_load(PageLoad::Kind::Started, app_url); });
    EXPECT_TRUE(has_link(main->scripts()));
}

// An end by the program itself neither reloads nor counts. If it counted, the second real failure
// would already be the third and would show the offline page instead of reloading. A crash and an
// exceeded memory limit share one count.
TEST_F(Recovery, AnEndedWebProcessReloadsUntilTheThirdTimeInAMinute)
{
    running->on_main([&] { main->simulate_web_process_end(WebProcessEnd::EndedByProgram); });
    EXPECT_TRUE(loads().empty());
    running->on_main([&] { main->simulate_web_process_end(WebProcessEnd::Crashed); });
    running->on_main([&] { main->simulate_web_process_end(WebProcessEnd::ExceededMemoryLimit); });
    EXPECT_EQ(loads(), (std::vector<std::string> { "reload " + app_url, "reload " + app_url }));
    running->on_main([&] { main->simulate_web_process_end(WebProcessEnd::Crashed); });
    EXPECT_EQ(loads().back(), "load tessaly-offline://main/");
    auto page = served("tessaly-offline://main/");
    EXPECT_NE(page.find(std::string(web::crashed_headline)), std::string::npos);
    // Retry loads the page that was shown before the crashes.
    served("tessaly-offline://main/retry");
    EXPECT_EQ(loads().back(), "load " + app_url);
}

// On a page that loaded well, the key reloads it in place, logged as "reload" and not as "load".
TEST_F(Recovery, TheReloadKeysReloadOnlyTheMainWindow)
{
    running->on_main([&] { main->simulate_reload_key(); });
    EXPECT_EQ(loads(), (std::vector<std::string> { "reload " + app_url }));
    running->on_main([&] { menu::open_about_window(running->handle()); });
    auto about = platform->window("about");
    running->on_main([&] { about->simulate_reload_key(); });
    EXPECT_TRUE(running->on_main([&] { return about->loads(); }).empty());
}

// Standard actions and Hide, decided once for every window shell.
class WindowStandardActions : public Recovery {
protected:
    // Finds the item by its kind in the submenus of the menu bar and chooses it by its id, as a
    // user would. A fatal failure in here leaves only this function; the calling test is marked as
    // failed but runs on.
    void choose(StandardItem kind)
    {
        auto bar = running->on_main([&] { return platform->app_menu(); });
        for (const auto& menu : bar->items()) {
            for (const auto& item : menu->submenu()->items()) {
                if (item->standard_kind() == kind) {
                    auto chosen = running->on_main([&] { return platform->simulate_menu_choice(item->id()); });
                    ASSERT_TRUE(chosen.ok()) << chosen.error().message();
                    return;
                }
            }
        }
        FAIL() << "no such standard item";
    }
};

TEST_F(WindowStandardActions, MinimizeAndFullScreenLeaveAWindowAloneThatForbidsThem)
{
    running->on_main([&] { menu::open_about_window(running->handle()); });
    auto about = platform->window("about");
    // Menu actions go to the focused window, so About must have the focus for the checks below to
    // mean anything.
    ASSERT_TRUE(about && about->focused());
    // Restoring the saved state at creation may already have asked for some.
    auto about_fullscreen = about->fullscreen_requests();
    choose(StandardItem::Minimize);
    choose(StandardItem::Fullscreen);
    // Maximize is sent to the core with its target window given, not through the menu.
    running->on_main([&] { running->handle().core().standard_action(StandardItem::Maximize, about.get()); });
    EXPECT_EQ(about->minimize_requests(), 0);
    EXPECT_EQ(about->fullscreen_requests(), about_fullscreen);
    EXPECT_FALSE(running->on_main([&] { return about->is_maximized().value(); }));

    // The main window allows them.
    running->on_main([&] { (void)about->close(); });
    // With About closed, the menu acts on the main window. Its earlier full-screen requests are
    // counted first, so that one more can be expected.
    auto main_fullscreen = main->fullscreen_requests();
    choose(StandardItem::Minimize);
    choose(StandardItem::Fullscreen);
    EXPECT_EQ(main->minimize_requests(), 1);
    EXPECT_EQ(main->fullscreen_requests(), main_fullscreen + 1);
    EXPECT_TRUE(running->on_main([&] { return main->is_fullscreen().value(); }));
}

TEST_F(WindowStandardActions, ShowingTheApplicationAfterHideBringsBackEveryWindowItHid)
{
    running->on_main([&] { menu::open_about_window(running->handle()); });
    auto about = platform->window("about");
    choose(StandardItem::Hide);
    EXPECT_FALSE(main->visible());
    EXPECT_FALSE(about->visible());

    // A second launch without a link reopens the application.
    running->on_main([&] { app::handle_second_launch(running->handle(), { "tessaly" }, "/"); });
    settle();
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(about->visible());

    // A window hidden otherwise (the main window's close) is not Hide's to bring back.
    choose(StandardItem::Hide);
    running->on_main([&] { app::handle_second_launch(running->handle(), { "tessaly" }, "/"); });
    // Hide has been undone by now, so the close request hides the main window alone and About
    // stays.
    running->on_main([&] { main->simulate_close_request(); });
    EXPECT_FALSE(main->visible());
    EXPECT_TRUE(about->visible());
}

TEST_F(WindowStandardActions, AboutShowsAHiddenAboutWindowAgain)
{
    running->on_main([&] { menu::open_about_window(running->handle()); });
    auto about = platform->window("about");
    choose(StandardItem::Hide);
    ASSERT_FALSE(about->visible());
    running->on_main([&] { menu::open_about_window(running->handle()); });
    EXPECT_TRUE(about->visible());
    EXPECT_TRUE(about->focused());
    // The main window and one About window make two; a third would mean that About was created
    // again and not shown again.
    EXPECT_EQ(platform->created_windows().size(), 2u);
}

}
}
