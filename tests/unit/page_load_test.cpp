/*
 * Checks the scripts that the program runs in its web views when a page loads. The script texts
 * are compared first: the version as a JSON literal, and the launch link sent as an event,
 * optionally guarded by an origin. Then the whole program is started on a test platform and page
 * loads are simulated. Each load runs the version and hardening scripts, and a pending link goes
 * between them once, when the main window shows one of the app's own pages.
 */
#include "app/context.h"
#include "app/run.h"
#include "app_fixture.h"
#include "config/config.h"
#include "offline_program.h"
#include "web/deep_link.h"
#include "web/page_load.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using shell::PageLoad;

TEST(VersionScript, WritesTheVersionAsAJsonStringLiteral)
{
    struct Case {
        std::string version;
        std::string script;
    };
    const Case cases[] = {
        { "1.0.13", R"(window.__DESKTOP_VERSION__ = "1.0.13";)" },
        { "", R"(window.__DESKTOP_VERSION__ = "";)" },
        { "1.0.0-\"beta\"\\", R"(window.__DESKTOP_VERSION__ = "1.0.0-\"beta\"\\";)" },
        { "1.0\n\x01", R"(window.__DESKTOP_VERSION__ = "1.0\n\u0001";)" },
        { "1.0-ü€", "window.__DESKTOP_VERSION__ = \"1.0-ü€\";" },
        // Text that cannot be serialised is sent as an empty JSON string.
        { "1.0\xff", R"(window.__DESKTOP_VERSION__ = "";)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::version_script(c.version), c.script) << c.version;
}

TEST(DeepLinkScript, WithAnOriginSendsNothingToADocumentOfAnotherOrigin)
{
    // The origin is compared inside the page, so it is the document present when the script runs
    // that is judged, not the one the program expected.
    EXPECT_EQ(web::deep_link_event_script("tessaly://x", "http://localhost:3000"),
        "(() => { if (window.location.origin !== \"http://localhost:3000\") return; const send = () => "
        "window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: \"tessaly://x\" } })); if "
        "(document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send, { once: true }); "
        "else send(); })()");
}

TEST(DeepLinkScript, OnlyTheMainWindowsAppPagesTakeLaunchLinks)
{
    struct Case {
        const char* window;
        const char* url;
        bool takes;
    };
    const Case cases[] = {
        { "main", "http://localhost:3000/", true },
        { "main", "http://localhost:3000/callback?code=1", true },
        { "main", "http://127.0.0.1:3000/signin", false },
        { "main", "https://accounts.example.com/", false },
        { "main", "tessaly-offline://main/", false },
        { "main", "about:blank", false },
        { "main", "about-page://index", false },
        { "popup-1", "http://localhost:3000/", false },
        { "about", "about-page://index", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::takes_launch_links(c.window, c.url, "http://localhost:3000/"), c.takes)
            << c.window << " " << c.url;
}

TEST(DeepLinkScript, DispatchesTheLinkAsTheEventDetailUrlOnceTheDocumentIsParsed)
{
    // Builds the shared outer script. While the document is loading the event waits for
    // DOMContentLoaded, since the page's listener may not exist yet; afterwards it is sent at
    // once. Without an origin argument there is no location check.
    auto wrapped = [](const std::string& dispatch) {
        return "(() => { const send = () => " + dispatch
            + "; if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send, { once: "
              "true }); else send(); })()";
    };
    EXPECT_EQ(web::deep_link_event_script("tessaly://track/42"),
        wrapped(R"(window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: "tessaly://track/42" } })))"));
    // The quote, backslash and newline must come out escaped, or the link would end the string
    // literal early and break the script.
    EXPECT_EQ(web::deep_link_event_script("a\"b\\c\nd"),
        wrapped(R"(window.dispatchEvent(new CustomEvent('deep-link', { detail: { url: "a\"b\\c\nd" } })))"));
}

class PageLoadHandler : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        start_program();
        // The tests use the main window directly, so a failure here has to stop them before their
        // bodies run.
        ASSERT_TRUE(main_window_ready());
    }

    // Returns only the scripts this load added: with 4 run before and 6 after, the last 2.
    // Counting, loading and reading happen in one task on the main thread, so other main-thread
    // work cannot add scripts in between.
    std::vector<std::string> load(
        shell::testing::TestWindow& window, PageLoad::Kind kind, const std::string& url = testing::app_origin() + "/")
    {
        return running->on_main([&] {
            auto before = window.scripts().size();
            window.simulate_page_load(kind, url);
            auto all = window.scripts();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        });
    }
};

TEST_F(PageLoadHandler, RunsTheVersionAndHardeningScriptsOnBothNotifications)
{
    // The order matters as well as the content. The version comes from the build configuration
    // that the program starts with, so changing it there means changing it here.
    const std::vector<std::string> expected
        = { R"(window.__DESKTOP_VERSION__ = "1.0.13";)", std::string(web::hardening_script()) };
    EXPECT_EQ(load(*main, PageLoad::Kind::Started), expected);
    EXPECT_EQ(load(*main, PageLoad::Kind::Finished), expected);
}

TEST_F(PageLoadHandler, DeliversAPendingLinkOnceBetweenTheOtherScripts)
{
    // The quotes in the link also check that the handler escapes it on the way to the page.
    app->state<web::DeepLinkState>()->set("tessaly://album/7?from=\"launch\"");

    auto first = load(*main, PageLoad::Kind::Started);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], R"(window.__DESKTOP_VERSION__ = "1.0.13";)");
    EXPECT_EQ(first[1], web::deep_link_event_script("tessaly://album/7?from=\"launch\"", testing::app_origin()));
    EXPECT_EQ(first[2], web::hardening_script());

    // The first notification used up the link, so the second runs only the two standard scripts.
    EXPECT_EQ(load(*main, PageLoad::Kind::Finished).size(), 2u);
    EXPECT_FALSE(app->state<web::DeepLinkState>()->take().has_value());
}

TEST_F(PageLoadHandler, RunsInEveryWebViewButOnlyTheMainWindowsAppPageGetsTheLink)
{
    shell::WindowSettings about;
    about.label = "about";
    about.url = "about-page://index";
    auto created = running->on_main([&] { return app->create_window(about); });
    ASSERT_TRUE(created.ok());
    // Set after the second window exists, so the loads below decide which page receives it. The
    // about window and the other site each get two scripts and must leave the link pending.
    app->state<web::DeepLinkState>()->set("tessaly://auth/callback?code=SECRET");

    auto window = platform->window("about");
    EXPECT_EQ(load(*window, PageLoad::Kind::Started).size(), 2u);
    // A sign-in page of another site in the main window: the link waits.
    EXPECT_EQ(load(*main, PageLoad::Kind::Started, "http://127.0.0.1:3000/signin").size(), 2u);
    EXPECT_EQ(load(*main, PageLoad::Kind::Finished, "http://127.0.0.1:3000/signin").size(), 2u);
    // Back on the app's origin, the waiting link is delivered at last, in its usual place between
    // the other two.
    auto scripts = load(*main, PageLoad::Kind::Started, testing::app_origin() + "/back");
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[1], web::deep_link_event_script("tessaly://auth/callback?code=SECRET", testing::app_origin()));
    EXPECT_EQ(load(*main, PageLoad::Kind::Started).size(), 2u) << "delivered once";
}

TEST_F(PageLoadHandler, AFailedScriptDoesNotStopTheOthersOrTheHandler)
{
    // From here the window refuses requests, so no script is recorded and the list comes back
    // empty; the load itself must still finish normally.
    running->on_main([&] { main->fail_requests("web view gone"); });
    app->state<web::DeepLinkState>()->set("tessaly://x");
    EXPECT_TRUE(load(*main, PageLoad::Kind::Started).empty());
    // The link was taken all the same: it is delivered at most once.
    EXPECT_FALSE(app->state<web::DeepLinkState>()->take().has_value());
}

}
}
