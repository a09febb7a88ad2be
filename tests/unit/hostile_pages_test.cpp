// What a hostile page may not do to the program: write files, strand the main
// window, lock the user out with alerts, take the pointer.

#include "app_fixture.h"
#include "offline_program.h"
#include "shell/app_core.h"
#include "shell/download.h"
#include "shell/user_action.h"
#include "web/downloads.h"
#include "web/navigation_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using shell::DownloadRequest;
using shell::NavigationRequest;
using Source = DownloadRequest::Source;

// Only the part after the last slash or backslash counts, then leading dots, outer spaces and
// control characters go. If nothing is left, as with "dir/", the name becomes "download".
TEST(DownloadNames, ASuggestedNameBecomesAPlainVisibleFileName)
{
    struct Case {
        std::string suggested;
        std::string proposed;
    };
    // Removing the escape byte leaves the harmless rest of its sequence, so "[31m" stays in the
    // name. The name with a NUL is given its length of 11, or the string would end at "cut".
    const std::vector<Case> cases {
        { "album.zip", "album.zip" },
        { "../../.bashrc", "bashrc" },
        { "/etc/passwd", "passwd" },
        { "..\\..\\x.desktop", "x.desktop" },
        { "...hidden", "hidden" },
        { "  spaced name.mp3  ", "spaced name.mp3" },
        { "a\nb\x1b[31m\x7f.sh", "ab[31m.sh" },
        { std::string("cut\0here.sh", 11), "cuthere.sh" },
        // A right-to-left override would show "gpj.exe" as an image's name.
        { "photo\xE2\x80\xAEgpj.exe", "photogpj.exe" },
        { "Ünïcödé ♫.flac", "Ünïcödé ♫.flac" },
        { "", "download" },
        { "..", "download" },
        { "dir/", "download" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(shell::safe_download_name(test.suggested), test.proposed) << test.suggested;

    // The limit is 255 bytes and the cut is made at the end, so the .mp3 of this 304-byte name is
    // lost.
    auto longest = shell::safe_download_name(std::string(300, 'a') + ".mp3");
    EXPECT_EQ(longest, std::string(255, 'a'));
    // Cut between characters, never inside one.
    auto wide = shell::safe_download_name(
        std::string(100, 'a') + std::string(60, ' ') + "\xE2\x99\xAB\xE2\x99\xAB" + std::string(100, 'b'));
    // The input has 100 + 60 + 6 + 100 = 266 bytes. Both three-byte notes start at byte 160 and
    // must come through whole, which also shows that the run of spaces before them is not
    // shortened.
    EXPECT_LE(wide.size(), 255u);
    EXPECT_EQ(wide.substr(160, 6), "\xE2\x99\xAB\xE2\x99\xAB");
}

// An empty result means the download may go ahead, otherwise the result is the reason to print.
// The window is judged before the page, and the page before the address: the About window fails on
// both of the first two and is refused for the window.
TEST(DownloadRules, OnlyTheAppsPageInTheMainWindowMayOfferADownload)
{
    const std::string app = "https://music.example.com/";
    struct Case {
        const char* what;
        std::string window;
        Source source;
        std::string url;
        std::string page;
        std::optional<std::string> refusal;
    };
    // The app's page may lead the top document to a file on another host, but a link must point to
    // the app's own origin. For a blob address that is the origin written inside it. A link
    // clicked in a frame arrives as Source::Link with the app's page as its page, so only the
    // address tells it apart.
    const std::vector<Case> cases {
        { "the app's page goes to an attachment elsewhere", "main", Source::TopDocument,
            "https://cdn.example.net/a.zip", app + "library", std::nullopt },
        { "a link of the app's page", "main", Source::Link, app + "export.csv", app, std::nullopt },
        { "a blob the app's page made", "main", Source::Link, "blob:https://music.example.com/1-2", app, std::nullopt },
        { "a pop-up", "popup-1", Source::TopDocument, app + "a.zip", app, "it did not come from the main window" },
        { "the About window", "about", Source::Link, "about-page://x", "about-page://index",
            "it did not come from the main window" },
        { "another site in the main window", "main", Source::TopDocument, "https://evil.test/x.sh",
            "https://evil.test/", "the main window does not show the app's page" },
        { "the main window on a blob page", "main", Source::Link, "blob:https://music.example.com/1",
            "blob:https://music.example.com/2", "the main window does not show the app's page" },
        { "a frame goes to an attachment", "main", Source::Frame, app + "a.sh", app,
            "a frame inside the page started it" },
        { "a frame of another site clicks its link", "main", Source::Link, "https://evil.test/x.desktop", app,
            "its address is not on the app's origin" },
        { "a frame of another site saves a blob", "main", Source::Link, "blob:https://evil.test/1", app,
            "its address is not on the app's origin" },
        { "a data: link, whose maker is unknown", "main", Source::Link, "data:text/plain,x", app,
            "its address is not on the app's origin" },
    };
    for (const auto& test : cases) {
        DownloadRequest request { test.source, test.url, test.page, std::nullopt };
        EXPECT_EQ(web::download_refusal(test.window, request, app), test.refusal) << test.what;
    }
}

// The address is chosen by the page, and a raw newline in it would start a line of its own in the
// output. Only the control characters go: the escape byte and the newline vanish, and "[2J" stays
// as text.
TEST(DownloadRules, TheRefusalLineShowsNoControlCharacters)
{
    DownloadRequest request { Source::Link, "https://evil.test/\x1b[2J\nx.sh", "https://evil.test/", std::nullopt };
    EXPECT_EQ(web::download_refusal_line(request, "a frame inside the page started it"),
        "Tessaly: refused a download of https://evil.test/[2Jx.sh from https://evil.test/: a frame inside the page "
        "started it");
}

// The ledger is given the time with each call, so the test moves through half a minute without
// waiting. Actions carry rising numbers, and what has been taken is remembered for each window
// separately.
TEST(UserActions, EachClickCountsOnceAndOnlyForAFewSeconds)
{
    using Clock = shell::UserAction::Clock;
    const Clock::time_point start {};
    shell::UserActionLedger ledger;
    EXPECT_FALSE(ledger.take("main", std::nullopt, start)) << "no action yet";
    // The number identifies the click and the time gives its age, so offering the same number
    // again is the same click.
    shell::UserAction first { 1, start };
    EXPECT_TRUE(ledger.take("main", first, start + 1s));
    EXPECT_FALSE(ledger.take("main", first, start + 2s)) << "taken";
    EXPECT_TRUE(ledger.take("popup-1", first, start + 2s)) << "another window's first";
    // Taken at 16 seconds this click is 6 seconds old and refused, while the third one passes at
    // an age of exactly 5 seconds.
    shell::UserAction second { 2, start + 10s };
    EXPECT_FALSE(ledger.take("main", second, start + 16s)) << "too old";
    shell::UserAction third { 3, start + 20s };
    EXPECT_TRUE(ledger.take("main", third, start + 25s)) << "just in time";
    EXPECT_FALSE(ledger.take("main", second, start + 26s)) << "an older one after a newer";
    shell::UserAction fourth { 4, start + 30s };
    // A new document voids the clicks made before it. The fourth click is only 2 seconds old when
    // offered and was not taken before, so its age alone would let it pass.
    ledger.new_document("main", start + 31s);
    EXPECT_FALSE(ledger.take("main", fourth, start + 32s)) << "the click that left the page before";
    shell::UserAction fifth { 5, start + 33s };
    EXPECT_TRUE(ledger.take("main", fifth, start + 34s)) << "a click on the new page";
}

// An address is judged twice. At the request stage what a frame may show has to pass, and the
// answer for the top document is then held to the stricter rule. The scheme decides, in any letter
// case, and an address without one is refused at both stages.
TEST(MainWindowNavigation, AddressesThatShowNothingOfTheServiceAreRefused)
{
    // Schemes the program serves itself. The guard lets them through at both stages because they
    // are in this list, as the tessaly-offline case shows.
    const std::vector<std::string> own { "tessaly-offline", "about-page" };
    using Stage = NavigationRequest::Stage;
    struct Case {
        std::string url;
        bool before_request;
        bool top_answer;
    };
    const std::vector<Case> cases {
        { "https://music.example.com/", true, true },
        { "http://localhost:3000/x", true, true },
        { "HTTPS://other.example/", true, true },
        { "tessaly-offline://main/", true, true },
        // A frame may show these; the top document may not.
        { "about:blank", true, false },
        { "about:srcdoc", true, false },
        { "blob:https://music.example.com/1", true, false },
        { "data:text/html,x", true, false },
        // Nobody may.
        { "view-source:https://music.example.com/", false, false },
        { "smb://server/share", false, false },
        { "mailto:a@b.c", false, false },
        { "file:///etc/passwd", false, false },
        { "no-scheme-at-all", false, false },
        { "", false, false },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(web::main_window_may_go({ Stage::Request, test.url }, own), test.before_request) << test.url;
        EXPECT_EQ(web::main_window_may_go({ Stage::TopDocumentAnswer, test.url }, own), test.top_answer) << test.url;
    }
}

// The pacer never reads a clock itself: the caller passes the time when it asks and when an alert
// closes.
TEST(Alerts, AnAlertWithinASecondOfTheLastIsReturnedUnseen)
{
    using Clock = web::AlertPacer::Clock;
    const Clock::time_point start {};
    web::AlertPacer pacer;
    EXPECT_TRUE(pacer.may_show(start));
    // The wait runs from the close, so the five seconds the alert stood open do not count towards
    // it.
    pacer.closed(start + 5s);
    EXPECT_FALSE(pacer.may_show(start + 5s + 200ms)) << "right after the close";
    // A loop keeps being refused while it calls faster than once a second.
    EXPECT_FALSE(pacer.may_show(start + 6s));
    // This is 1.9 seconds after the close but only 0.9 after the refused try at 6 seconds: a
    // refusal starts the wait again. The next try comes 1.1 seconds after this one and passes.
    EXPECT_FALSE(pacer.may_show(start + 6s + 900ms));
    EXPECT_TRUE(pacer.may_show(start + 8s)) << "a pause of a second";
}

// The program on the test backend: the main window's keys and menu, and what
// the navigation guard decides for it.
class DeadEnds : public testing::ProgramTest {
protected:
    // The address of the service comes from the settings of the started program, so the tests
    // build their pages on it instead of a fixed host.
    void SetUp() override
    {
        start_program();
        ASSERT_TRUE(main_window_ready());
        app_url = main->settings().url;
    }

    // Returns just the loads that the step caused, by counting the window's list before it and
    // copying what was added since. Everything that touches the window runs on the main thread.
    std::vector<std::string> loads_after(const std::function<void()>& step)
    {
        auto before = running->on_main([&] { return main->loads().size(); });
        running->on_main(step);
        // An empty turn on the main thread, so that work the step left queued there is done before
        // the list is read.
        running->on_main([] {});
        auto all = running->on_main([&] { return main->loads(); });
        return { all.begin() + static_cast<std::ptrdiff_t>(before), all.end() };
    }

    std::string app_url;
};

// While the service is shown, the key and the menu reload the page in place. Once the window shows
// another site, a reload would only bring that site again, so the last page of the service is
// loaded instead.
TEST_F(DeadEnds, TheReloadKeysAndMenuBringTheServiceBackFromWhateverTheWindowShows)
{
    const auto page = app_url + "album/7";
    running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, page); });
    auto reload_key = [&] { main->simulate_reload_key(); };
    // The assertion returns from this lambda only, not from the test.
    auto reload_menu = [&] { ASSERT_TRUE(platform->simulate_menu_choice("reload").ok()); };
    struct Case {
        const char* shown;
        std::vector<std::string> loads;
    };
    // An empty address means the window stays on the service's page.
    const std::vector<Case> cases {
        { "", { "reload " + page } },
        { "https://signin.example.net/", { "load " + page } },
        { "http://127.0.0.1:3000/alerts.html", { "load " + page } },
    };
    for (const auto& test : cases) {
        // The two lambdas have different types, so both are wrapped in std::function to fit one
        // list.
        for (const auto& press : { std::function<void()>(reload_key), std::function<void()>(reload_menu) }) {
            if (*test.shown)
                running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, test.shown); });
            EXPECT_EQ(loads_after(press), test.loads) << test.shown;
            // Puts the window back on the service's page, so the next press starts from the same
            // state and the album page stays the one to return to.
            running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, page); });
        }
    }
}

// Such a page has nothing that leads back to the service, so the guard answers its start with one
// load. Until another page of the service has started, the target is the configured address.
TEST_F(DeadEnds, AnInternalPageThatCommitsLeadsBackToTheLastPageOfTheService)
{
    for (const char* internal : { "about:blank", "about:srcdoc", "blob:https://evil.test/1" }) {
        EXPECT_EQ(loads_after([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, internal); }),
            std::vector<std::string> { "load " + app_url })
            << internal;
    }
    // Moves the remembered page, and the next return goes to the queue instead of the start
    // address.
    running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, app_url + "queue"); });
    EXPECT_EQ(loads_after([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, "about:blank"); }),
        std::vector<std::string> { "load " + app_url + "queue" });
}

TEST_F(DeadEnds, LinksOfTheMainWindowToSchemesItCannotShowStayOnThePage)
{
    // The two adjacent literals form one view-source address.
    for (const char* refused : { "smb://server/share",
             "view-source:"
             "http://localhost:3000/" })
        EXPECT_FALSE(running->on_main([&] { return main->simulate_navigation(refused); })) << refused;
    // Allowed as a request because a frame may ask for it. If it commits in the main window
    // itself, the guard loads the service again, as the test above shows.
    EXPECT_TRUE(running->on_main([&] { return main->simulate_navigation("about:blank"); }));
    EXPECT_TRUE(running->on_main([&] { return main->simulate_navigation("https://elsewhere.example/"); }));
}

// The answer follows the page shown at the moment of asking: the same window is granted the lock
// on the app's page and refused it after moving to another site.
TEST_F(DeadEnds, PointerLockIsForTheAppsPageInTheMainWindowOnly)
{
    auto granted
        = [&] { return running->on_main([&] { return running->handle().core().pointer_lock_requested(*main); }); };
    running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, app_url); });
    EXPECT_TRUE(granted());
    running->on_main([&] { main->simulate_page_load(shell::PageLoad::Kind::Started, "https://game.example/"); });
    EXPECT_FALSE(granted());
}

}
}
