/*
 * Follows deep links into the running program by three roads: launch arguments, a second launch
 * handed to `handle_second_launch`, and a delivery through `DeepLinkReceiver`. Fixtures start the
 * program on a test shell, and window state is read and changed through `on_main`. A second
 * launch's link becomes a script for the main window's page, or waits until the app's own page is
 * there. Launch links and deliveries are read back through `get_current` and `DeepLinkState`, and
 * the last test goes through a real socket.
 */
#include "app/context.h"
#include "app/run.h"
#include "app/second_launch.h"
#include "app/single_instance_message.h"
#include "app/single_instance_socket.h"
#include "app_fixture.h"
#include "config/config.h"
#include "offline_program.h"
#include "scratch_directory.h"
#include "service_call.h"
#include "shell/window.h"
#include "web/deep_link.h"
#include "web/deep_link_receiver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace tessaly {
namespace {

// The program on the test shell, started with the given arguments.
class Program : public testing::ProgramTest {
protected:
    void start(std::vector<std::string> arguments = { "/usr/bin/tessaly" }, std::optional<std::string> socket = {})
    {
        start_program(
            testing::allowing_everything(testing::program_context()), { std::move(arguments), std::move(socket) });
        // An ASSERT leaves just this function, so a caller with more to do must check
        // HasFatalFailure itself.
        ASSERT_TRUE(main_window_ready());
    }

    // Runs the callback on a thread of its own, as the listener does, and
    // returns the scripts the main window's page got from it.
    std::vector<std::string> second_launch(const std::vector<std::string>& arguments)
    {
        // Scripts already run, such as those from start-up, are counted first so that they can be
        // cut off below.
        auto before = running->on_main([&] { return main->scripts().size(); });
        std::thread([&] { app::handle_second_launch(*app, arguments, "/somewhere"); }).join();
        // Asked for after the join, when the callback has returned; `on_main` hands back the
        // result, so the test thread waits for it.
        return running->on_main([&] {
            auto all = main->scripts();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        });
    }

    bool focused()
    {
        return running->on_main([&] { return main->focused(); });
    }

    void unfocus()
    {
        // Hiding takes the focus away and showing does not give it back, which leaves a visible
        // window without focus.
        running->on_main([&] {
            (void)main->hide();
            (void)main->show();
        });
    }
};

// The program once its app page is there, as it is for a second launch.
class SecondLaunchCallback : public Program {
protected:
    // Hides `Program::start` and adds the start of a page load at the app's address. Without that
    // load a link would be held back, and the tests that expect a script at once would see none.
    void start()
    {
        Program::start();
        // Had the window never become ready, the step below would use it all the same.
        if (HasFatalFailure())
            return;
        running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, main->settings().url); });
    }
};

TEST_F(SecondLaunchCallback, WithOnlyTheProgramPathFocusesTheMainWindowAndSendsNothing)
{
    start();
    // An argument list may even lack the program path; both forms count as a launch without a
    // link.
    for (const auto& arguments : { std::vector<std::string> { "/usr/bin/tessaly" }, std::vector<std::string> {} }) {
        unfocus();
        // Makes sure that the focus seen afterwards comes from the second launch.
        ASSERT_FALSE(focused());
        EXPECT_TRUE(second_launch(arguments).empty());
        EXPECT_TRUE(focused());
    }
}

// Without a link the window is shown as well as focused, unlike the hidden window that receives a
// link further down.
TEST_F(SecondLaunchCallback, WithoutALinkBringsBackAHiddenMainWindow)
{
    start();
    running->on_main([&] { (void)main->hide(); });
    EXPECT_TRUE(second_launch({ "/usr/bin/tessaly" }).empty());
    running->on_main([&] {
        EXPECT_TRUE(main->visible());
        EXPECT_TRUE(main->focused());
    });
}

// The argument at index 1 is taken whatever it holds, even an empty string, and the third is
// dropped. The samples carry quotes, backslashes, line breaks and script text, which would break
// or end the string literal if they were pasted in without escaping.
TEST_F(SecondLaunchCallback, SendsTheSecondArgumentUncheckedAndUnchanged)
{
    start();
    const std::string links[] = {
        "tessaly://track/42",
        "not a link at all",
        R"(tessaly://x?q="quoted")",
        R"(C:\back\slash)",
        "line\nbreak\r\u2028end",
        "');alert(1);('",
        "",
    };
    for (const auto& link : links) {
        unfocus();
        auto scripts = second_launch({ "/usr/bin/tessaly", link, "ignored third" });
        ASSERT_EQ(scripts.size(), 1u) << link;
        EXPECT_EQ(scripts[0], web::deep_link_event_script(link, testing::app_origin()));
        // The text reaches the page as a JSON string literal that reads back as the link.
        auto open = scripts[0].find("url: ") + 5;
        // Searched from the end, since the link itself could contain these characters. `open`
        // stands just past the five characters of "url: ", so the slice holds the literal with its
        // quotes, ready for the JSON parser.
        auto close = scripts[0].rfind(" } }))");
        EXPECT_EQ(nlohmann::json::parse(scripts[0].substr(open, close - open)).get<std::string>(), link);
        EXPECT_TRUE(focused());
    }
}

TEST_F(SecondLaunchCallback, AHiddenMainWindowStaysHiddenButItsPageGetsTheLink)
{
    start();
    running->on_main([&] { (void)main->hide(); });
    // The script runs in a hidden page just as well, so the link is neither lost nor a reason to
    // bring the window up.
    auto scripts = second_launch({ "tessaly", "tessaly://hidden" });
    EXPECT_EQ(
        scripts, std::vector<std::string> { web::deep_link_event_script("tessaly://hidden", testing::app_origin()) });
    running->on_main([&] {
        EXPECT_FALSE(main->visible());
        EXPECT_FALSE(main->focused());
    });
}

// The link carries a sign-in code, so running its script in another site's page would hand the
// code to that site. It has to wait for a page of the app's own origin.
TEST_F(SecondLaunchCallback, ALinkWaitsWhileTheMainWindowShowsAnotherSiteAndArrivesOnceBack)
{
    start();
    running->on_main([&] {
        main->simulate_navigation("http://127.0.0.1:3000/signin");
        main->simulate_page_load(shell::PageLoad::Kind::Started, "http://127.0.0.1:3000/signin");
    });
    EXPECT_TRUE(second_launch({ "tessaly", "tessaly://auth/callback?code=SECRET" }).empty());
    // Moves the window to the URL, starts the page load there and returns the scripts that this
    // one load caused.
    auto loaded = [&](const std::string& url) {
        return running->on_main([&] {
            auto before = main->scripts().size();
            main->simulate_navigation(url);
            main->simulate_page_load(shell::PageLoad::Kind::Started, url);
            auto all = main->scripts();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        });
    };
    // Looks for the code in the text instead of counting scripts, because a page load may run
    // others too.
    auto count_link = [](const std::vector<std::string>& scripts) {
        return std::count_if(scripts.begin(), scripts.end(),
            [](const std::string& script) { return script.find("code=SECRET") != std::string::npos; });
    };
    // Another page of the foreign site and the offline page leave the link waiting. The first page
    // on the app's origin gets it, and the page after that must not get it again.
    EXPECT_EQ(count_link(loaded("http://127.0.0.1:3000/next")), 0);
    EXPECT_EQ(count_link(loaded("tessaly-offline://main/")), 0);
    EXPECT_EQ(count_link(loaded(testing::app_origin() + "/")), 1);
    EXPECT_EQ(count_link(loaded(testing::app_origin() + "/again")), 0);
}

TEST_F(SecondLaunchCallback, ALinkRightAfterTheRendererEndedWaitsForTheReloadedPageAndArrivesOnce)
{
    start();
    auto link_scripts = [](const std::vector<std::string>& scripts) {
        return std::count_if(scripts.begin(), scripts.end(),
            [](const std::string& script) { return script.find("code=SECRET") != std::string::npos; });
    };
    // The page that would run the script is gone; the reload is on its way.
    running->on_main([&] { main->simulate_web_process_end(shell::WebProcessEnd::Crashed); });
    // No navigation took place, so the window's address is still the app's; the address alone does
    // not tell whether a page is there to run the script.
    EXPECT_EQ(link_scripts(second_launch({ "tessaly", "tessaly://auth/callback?code=SECRET" })), 0);
    // Reports both the start and the end of the load, so a link sent at each of them would count
    // as 2.
    auto reloaded = [&] {
        return running->on_main([&] {
            auto before = main->scripts().size();
            main->simulate_page_load(shell::PageLoad::Kind::Started, main->settings().url);
            main->simulate_page_load(shell::PageLoad::Kind::Finished, main->settings().url);
            auto all = main->scripts();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        });
    };
    EXPECT_EQ(link_scripts(reloaded()), 1);
    EXPECT_EQ(link_scripts(reloaded()), 0);
    // With the new page there, the next link goes to it at once.
    EXPECT_EQ(link_scripts(second_launch({ "tessaly", "tessaly://auth/callback?code=SECRET" })), 1);
}

using SecondLaunchWithoutAMainWindow = testing::ProgramTest;

// With no main window there is no page to wait for: the link must neither open a window nor keep
// the program from stopping cleanly.
TEST_F(SecondLaunchWithoutAMainWindow, DropsTheLink)
{
    auto context = testing::program_context();
    context.windows.clear();
    start_program(context);
    // Set by hand, because the `start` helper would fail for want of a main window.
    app = running->handle();
    ASSERT_TRUE(running->ready());
    std::thread([&] { app::handle_second_launch(*app, { "tessaly", "tessaly://x" }, "/"); }).join();
    // An empty task that makes the test wait for the main thread before it looks at the windows.
    running->on_main([] {});
    EXPECT_TRUE(platform->created_windows().empty());
    EXPECT_TRUE(running->stop().ok());
}

TEST(DeepLinksAmongArguments, KeepsOnlyUrlsOfTheSchemesAfterTheProgramPath)
{
    const std::vector<std::string> schemes = { "tessaly" };
    // The first argument is skipped even when it looks like a link, since that place belongs to
    // the program path.
    EXPECT_EQ(web::deep_links_among({ "tessaly://not-the-program-path" }, schemes), std::vector<std::string> {});
    // The scheme is compared without regard to case, but the link keeps its spelling. "tessaly:c"
    // counts although it has no slashes, while the bare word "tessaly" in the next check lacks the
    // colon and does not.
    EXPECT_EQ(
        web::deep_links_among(
            { "/usr/bin/tessaly", "tessaly://a", "--flag", "https://x.test/", "TESSALY://b", "tessaly:c" }, schemes),
        (std::vector<std::string> { "tessaly://a", "TESSALY://b", "tessaly:c" }));
    EXPECT_EQ(web::deep_links_among({ "/usr/bin/tessaly", "tessaly" }, schemes), std::vector<std::string> {});
}

using DeepLinkReceiver = Program;

TEST_F(DeepLinkReceiver, HoldsNothingWithoutALaunchLink)
{
    start({ "/usr/bin/tessaly", "--not-a-link" });
    // Without links the page gets null, not an empty list.
    EXPECT_EQ(
        testing::page_call(*running, *platform, "main", "plugin:deep-link|get_current"), testing::resolved(nullptr));
    EXPECT_FALSE(app->state<web::DeepLinkState>()->take());
}

// The page can ask for both launch links, but the pending one, which `take` hands out, is the
// first.
TEST_F(DeepLinkReceiver, TheSetUpStepRecordsOnlyTheFirstLaunchLink)
{
    start({ "/usr/bin/tessaly", "tessaly://first", "tessaly://second" });
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:deep-link|get_current"),
        testing::resolved({ "tessaly://first", "tessaly://second" }));
    EXPECT_EQ(app->state<web::DeepLinkState>()->take(), "tessaly://first");
}

TEST_F(DeepLinkReceiver, ADeliveryReplacesTheLinksAndIsAnnouncedToListeningPages)
{
    start({ "/usr/bin/tessaly", "tessaly://launch" });
    ASSERT_EQ(testing::page_call(
                  *running, *platform, "main", "plugin:event|listen", R"({"event":"deep-link://new-url","handler":3})"),
        testing::resolved(3));
    // Taking the launch link empties the pending place, so the later check that it is empty shows
    // that the delivery put nothing there.
    auto pending = app->state<web::DeepLinkState>()->take();
    ASSERT_EQ(pending, "tessaly://launch");

    running->on_main([&] {
        // The receiver is the service that answers "deep-link" calls.
        web::DeepLinkReceiver receiver(app->state<web::ReceivedDeepLinks>(), {});
        // The new list replaces the launch link instead of joining it, as the next `get_current`
        // shows.
        receiver.deliver(*app, { "tessaly://while-running" });
    });
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:deep-link|get_current"),
        testing::resolved({ "tessaly://while-running" }));
    auto scripts = running->on_main([&] { return main->scripts(); });
    // The page registered one listener, so the announcement must appear exactly once.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(),
                  R"(window.__TESSALY_BRIDGE__.__emit("deep-link://new-url", ["tessaly://while-running"]))"),
        1);
    // Nothing of it becomes a pending launch link or a DOM event, and the window is left alone.
    EXPECT_FALSE(app->state<web::DeepLinkState>()->take());
    for (const auto& script : scripts)
        EXPECT_EQ(script.find("CustomEvent('deep-link'"), std::string::npos) << script;
}

using SingleInstanceGuardInStartUp = testing::ProgramTest;

TEST_F(SingleInstanceGuardInStartUp, ListensOnceTheProgramRunsAndRemovesTheSocketAtExit)
{
    // A Unix socket address has room for a path of about a hundred bytes, so the folder is made
    // under the short /tmp.
    testing::ScratchDirectory folder("/tmp");
    std::string path = (folder / "si.sock").string();
    start_program(testing::program_context(), { { "/usr/bin/tessaly" }, path });
    ASSERT_TRUE(running->ready());
    struct stat info { };
    // lstat does not follow a symbolic link, so the check is about the path itself.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    // A second launch reaches the program's own callback through the socket.
    auto claim = app::claim_single_instance(
        path, app::encode_second_launch({ "/", { "/usr/bin/tessaly", "tessaly://via-socket" } }));
    // HandedOver means that the claim found the running program listening and passed its arguments
    // on; any other outcome leaves no link to wait for.
    ASSERT_EQ(claim.outcome, app::Claim::Outcome::HandedOver) << claim.reason;
    main = platform->window("main");
    // The link may reach the program before or after this load; it is either held for the page or
    // sent to it at once.
    running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, main->settings().url); });
    auto expected = web::deep_link_event_script("tessaly://via-socket", testing::app_origin());
    bool arrived = false;
    // The listener works on its own time and there is no thread to join, so the test polls: 100
    // tries 50 ms apart, about five seconds at most.
    for (int i = 0; i < 100 && !arrived; ++i) {
        auto scripts = running->on_main([&] { return main->scripts(); });
        arrived = std::find(scripts.begin(), scripts.end(), expected) != scripts.end();
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(running->stop().ok());
    // `symlink_status` looks at the name itself, so even a dangling link left at the path would
    // count as still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

}
}
