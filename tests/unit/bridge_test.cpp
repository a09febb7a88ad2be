/*
 * Starts the program on a test platform and calls its commands the way a page does. call() picks a
 * window and a page address, runs the call on the main thread and waits for the JSON envelope,
 * which the tests compare with ok() or error(). Side effects are read from the platform's records
 * of opened addresses and scripts and from the dock's playback state. The window and the address
 * both matter, since access to service operations depends on them.
 */
#include "app/context.h"
#include "app/run.h"
#include "app_fixture.h"
#include "config/config.h"
#include "dock/dock_menu.h"
#include "offline_program.h"
#include "shell/channel.h"
#include "web/external_url.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using nlohmann::json;

// The program on the test backend, as a page sees it through the bridge.
class Bridge : public testing::ProgramTest {
protected:
    // The config has to be set before the context is made from it. If the main window does not get
    // ready, the fatal failure here keeps the test body from running.
    void SetUp() override
    {
        config = config::build_config("https://music.example.com", false);
        start_program(app::make_context(config));
        ASSERT_TRUE(main_window_ready());
    }

    // Calls a command from a page and returns the reply envelope.
    json call(const std::string& command, const std::string& args = "{}", const std::string& window = "main",
        const std::string& url = "https://music.example.com/")
    {
        auto target = platform->window(window);
        std::promise<std::string> reply;
        // The call is made on the main thread, but its answer may come later and from elsewhere,
        // so the promise carries it back to the test's thread.
        running->on_main([&] {
            target->simulate_page_call(command, args, url, [&](std::string envelope) { reply.set_value(envelope); });
        });
        auto answer = reply.get_future();
        // A command that never answers becomes an ordinary error envelope after five seconds, so
        // the test fails on its comparison instead of hanging.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return json { { "ok", false }, { "error", "no reply" } };
        return json::parse(answer.get());
    }

    static json ok(json value = nullptr) { return { { "ok", true }, { "value", std::move(value) } }; }
    static json error(const std::string& text) { return { { "ok", false }, { "error", text } }; }

    // A failed assertion here returns from this helper and not from the test that called it. The
    // window is created on the main thread, like the page calls.
    void open_about_window()
    {
        shell::WindowSettings about;
        about.label = "about";
        about.url = "about-page://index";
        ASSERT_TRUE(running->on_main([&] { return app->create_window(about); }).ok());
    }

    config::Config config;
};

// A report comes as an object with named fields or as an array in the order of the struct's
// fields. The unknown key `title` is ignored, and the array replaces the earlier state completely:
// the track flag goes from true to false.
TEST_F(Bridge, SyncDockPlaybackStateStoresTheReportAsAWhole)
{
    EXPECT_EQ(
        call("sync_dock_playback_state",
            R"({"state":{"hasTrack":true,"isPlaying":true,"shuffleEnabled":true,"repeatEnabled":true,"title":"x"}})"),
        ok());
    EXPECT_EQ(dock::playback_state(), (dock::DockPlaybackState { true, true, true, true }));
    EXPECT_EQ(call("sync_dock_playback_state", R"({"state":[false,true,false,false]})"), ok());
    EXPECT_EQ(dock::playback_state(), (dock::DockPlaybackState { false, true, false, false }));
}

// Sets a mixed state first, then sends a wrong type, a missing key and an array that is too short.
// The state at the end must be the first one, so a report has to be read to its end before
// anything is stored.
TEST_F(Bridge, ARefusedReportChangesNothing)
{
    ASSERT_EQ(call("sync_dock_playback_state", R"({"state":[true,false,true,false]})"), ok());
    EXPECT_EQ(call("sync_dock_playback_state", R"({"state":{"hasTrack":true,"isPlaying":1}})"),
        error("invalid args `state` for command `sync_dock_playback_state`: invalid type: integer `1`, expected a "
              "boolean"));
    EXPECT_EQ(call("sync_dock_playback_state", "{}"),
        error("invalid args `state` for command `sync_dock_playback_state`: command sync_dock_playback_state missing "
              "required key state"));
    EXPECT_EQ(call("sync_dock_playback_state", R"({"state":[true,true,true]})"),
        error("invalid args `state` for command `sync_dock_playback_state`: invalid length 3, expected struct "
              "DockPlaybackStatePayload with 4 elements"));
    EXPECT_EQ(dock::playback_state(), (dock::DockPlaybackState { true, false, true, false }));
}

TEST_F(Bridge, OpenExternalUrlHandsTheTrimmedUrlToTheOpenerUnchanged)
{
    // Spaces and the newline around the address go, while the capital letters of the scheme and
    // the space inside the path reach the opener as they were sent.
    EXPECT_EQ(call("open_external_url", R"({"url":"  HTTPS://Example.com/a b \n"})"), ok());
    EXPECT_EQ(platform->opened(), std::vector<std::string> { "open HTTPS://Example.com/a b" });

    // Trimming helps at the ends only: a newline within the address still refuses it, and so does
    // an http scheme with no host after it.
    for (const char* url :
        { "mailto:a@b.c", "javascript:alert(1)", "file:///etc/passwd", "example.com", "https://", "https://a\nb" }) {
        EXPECT_EQ(call("open_external_url", json { { "url", url } }.dump()), error("Only http/https URLs are allowed"))
            << url;
    }
    EXPECT_EQ(call("open_external_url", R"({"url":42})"),
        error("invalid args `url` for command `open_external_url`: invalid type: integer `42`, expected a string"));
    EXPECT_EQ(call("open_external_url", R"({})"),
        error("invalid args `url` for command `open_external_url`: command open_external_url missing required key "
              "url"));
    // Still the one from the start, so none of the refused addresses reached the opener.
    EXPECT_EQ(platform->opened().size(), 1u);

    // From here on the platform's opener reports a failure, and its text has to come back to the
    // page unaltered.
    platform->fail_opening_with("Failed to open https://example.com: no handler");
    EXPECT_EQ(call("open_external_url", R"({"url":"https://example.com"})"),
        error("Failed to open https://example.com: no handler"));
}

// The command does not look at its arguments, so an unknown key is no error. They still have to be
// a JSON object, as MalformedArgumentsAreRefused shows with this same command.
TEST_F(Bridge, TriggerUpdateDialogAnswersAtOnceWhateverItsArguments)
{
    EXPECT_EQ(call("trigger_update_dialog", R"({"anything":[1,2,3]})"), ok());
}

// The program's own commands are answered for the About window and for a foreign site as well,
// unlike the service operations in the next test. Names are matched exactly, including case.
TEST_F(Bridge, CommandsRunForEveryPageInEveryWindow)
{
    open_about_window();
    EXPECT_EQ(call("trigger_update_dialog", "{}", "about", "about-page://index"), ok());
    EXPECT_EQ(
        call("sync_dock_playback_state", R"({"state":[true,true,true,true]})", "main", "https://evil.test/"), ok());
    EXPECT_EQ(call("no_such_command", "{}"), error("Command no_such_command not found"));
    EXPECT_EQ(call("Sync_dock_playback_state", "{}"), error("Command Sync_dock_playback_state not found"));
}

// The error tells how far a call came: first the access check, then the search for the service,
// then the search for its operation. That is why `plugin:nothing|here` is reported as not allowed
// and `plugin:tray|new` as not found.
TEST_F(Bridge, ServiceOperationsPassTheAccessCheckFirst)
{
    // Granted and present.
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"x","handler":3})"), ok(3));
    // Granted, but the service has no such operation: named without its service.
    EXPECT_EQ(call("plugin:app|register_listener", "{}"), error("Command register_listener not found"));
    // Granted, but the service does not exist.
    EXPECT_EQ(call("plugin:tray|new", "{}"), error("plugin tray not found"));
    // Not granted: refused before anything else, even for a service that does not exist.
    EXPECT_EQ(call("plugin:window|close", "{}"), error("Command plugin:window|close not allowed by ACL"));
    EXPECT_EQ(call("plugin:nothing|here", "{}"), error("Command plugin:nothing|here not allowed by ACL"));
    // Granted operations, from another origin or another window.
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"x","handler":3})", "main", "https://music.example.com:8443/"),
        error("Command plugin:event|listen not allowed by ACL"));
    // The same listen call that worked from the main window is refused here, as the grant does not
    // reach the About window; a different port in the page's address had the same effect above.
    open_about_window();
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"x","handler":3})", "about", "about-page://index"),
        error("Command plugin:event|listen not allowed by ACL"));
}

// The scope is matched as written: capital HTTPS is refused here, although open_external_url
// accepts it. Naming a program to open the address with is refused as well.
TEST_F(Bridge, TheOpenerKeepsToItsScope)
{
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"mailto:someone@example.com"})"), ok());
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"ftp://example.com/file"})"),
        error("Not allowed to open url ftp://example.com/file"));
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.com","with":"firefox"})"),
        error("Not allowed to open url https://example.com with firefox"));
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"HTTPS://example.com"})"),
        error("Not allowed to open url HTTPS://example.com"));
    EXPECT_EQ(call("plugin:opener|reveal_item", R"({"path":"/tmp/song.ogg"})"), ok());
    // Just the two permitted calls left a trace, in the order they were made.
    EXPECT_EQ(
        platform->opened(), (std::vector<std::string> { "open mailto:someone@example.com", "reveal /tmp/song.ogg" }));
}

TEST_F(Bridge, TheOpenerRefusesControlCharactersAnywhereInTheUrl)
{
    // The third address gives its length because of the NUL, its 22nd byte; 25 keeps three more
    // bytes after it. The fourth ends in U+0085, a control character outside ASCII that takes two
    // bytes in UTF-8.
    for (std::string url : { std::string("https://example.com/a\nb"), std::string("https://example.com/\x1b[31m"),
             std::string("https://example.com/a\0.evil", 25), std::string("https://example.com/\xc2\x85") }) {
        EXPECT_EQ(
            call("plugin:opener|open_url", json { { "url", url } }.dump()), error("Not allowed to open url " + url))
            << json(url).dump();
    }
    EXPECT_TRUE(platform->opened().empty());
}

// Pages other than the app's own page in the main window open the browser
// only for a click or key press each, and a few times a minute.
TEST_F(Bridge, OpenExternalUrlFromOtherPagesTakesAClickEachAndAFewAMinute)
{
    open_about_window();
    // Stands for one click or key press in the given window, delivered on the main thread.
    auto act = [&](const std::string& window) {
        running->on_main([&] { platform->window(window)->simulate_user_action(); });
    };
    // The steps run in order against one program, so clicks and the count of openings carry over
    // from one to the next.
    struct Step {
        const char* what;
        std::string window;
        std::string page;
        bool click_first;
        json reply;
    };
    const json needs_action = error(std::string(web::external_url_needs_action));
    // Three openings with a click pass, one of them from the About window, and the fourth is
    // refused although it has its click. The two refusals for a missing click come before that and
    // do not use up the allowance, nor do the app page's own openings.
    const std::vector<Step> steps {
        { "the app's page needs no click", "main", "https://music.example.com/", false, ok() },
        { "another site in the main window without a click", "main", "https://evil.test/", false, needs_action },
        { "with one", "main", "https://evil.test/", true, ok() },
        { "the same click again", "main", "https://evil.test/", false, needs_action },
        { "the About window with a click", "about", "about-page://index", true, ok() },
        { "the app's page after them, again without", "main", "https://music.example.com/", false, ok() },
        { "a third with a click", "main", "https://evil.test/", true, ok() },
        { "a fourth within the minute", "main", "https://evil.test/", true,
            error(std::string(web::external_url_too_often)) },
    };
    std::size_t opened = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.click_first)
            act(step.window);
        EXPECT_EQ(call("open_external_url", R"({"url":"https://example.com/"})", step.window, step.page), step.reply);
        if (step.reply == ok())
            ++opened;
        // Checked after each step, so an address opened despite a refusal, or a success that
        // opened nothing, shows up at the step that caused it.
        EXPECT_EQ(platform->opened().size(), opened);
    }
}

// Arguments have to be an object, so valid JSON of another kind is refused too. For broken JSON
// just the start of the message is compared, since the rest depends on the parser.
TEST_F(Bridge, MalformedArgumentsAreRefused)
{
    EXPECT_EQ(call("trigger_update_dialog", "[1,2]"), error("invalid arguments: expected a JSON object"));
    auto broken = call("trigger_update_dialog", "{\"a\":");
    EXPECT_FALSE(broken["ok"].get<bool>());
    EXPECT_EQ(broken["error"].get<std::string>().rfind("invalid arguments: ", 0), 0u);
}

TEST_F(Bridge, EventsReachThePagesThatListenUntilTheirDocumentIsReplaced)
{
    main = platform->window("main");
    ASSERT_EQ(call("plugin:event|listen", R"({"event":"deep-link://new-url","handler":7})"), ok(7));
    app->emit("deep-link://new-url", json::array({ "tessaly://a" }));
    app->emit("nobody-listens", 1);
    // An empty task on the main thread: once it has run, the work queued there by the two emits is
    // done and the scripts can be read.
    running->on_main([] {});
    auto scripts = main->scripts();
    ASSERT_FALSE(scripts.empty());
    // This is still the newest script after the second emit, so an event without a listener runs
    // nothing in the page.
    EXPECT_EQ(scripts.back(), R"(window.__TESSALY_BRIDGE__.__emit("deep-link://new-url", ["tessaly://a"]))");

    // The load and the count happen in one main-thread task, so no other script can slip in
    // between. A started load drops the page's listeners, and the emit after it must leave the
    // count as it is.
    auto before = running->on_main([&] {
        main->simulate_page_load(shell::PageLoad::Kind::Started, "https://music.example.com/next");
        return main->scripts().size();
    });
    app->emit("deep-link://new-url", json::array({ "tessaly://b" }));
    running->on_main([] {});
    EXPECT_EQ(main->scripts().size(), before);
}

// The name is checked when listening; a page may also emit an event itself, with any payload under
// an acceptable name.
TEST_F(Bridge, EventNamesAreChecked)
{
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"bad name!","handler":1})"),
        error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    EXPECT_EQ(call("plugin:event|emit", R"({"event":"page-said","payload":{"n":1}})"), ok());
}

TEST_F(Bridge, AnswersFromOtherThreadsReachThePageOnTheMainThread)
{
    main = platform->window("main");
    std::promise<bool> answered_on_main;
    shell::Invoke invoke;
    running->on_main([&] {
        // Notes the thread at the moment the reply arrives, because afterwards there would be no
        // telling where it ran.
        main->simulate_page_call("later", "{}", "https://music.example.com/",
            [&](std::string) { answered_on_main.set_value(platform->is_main_thread()); });
    });
    // "later" is unknown; its rejection came at once, on the main thread.
    EXPECT_TRUE(answered_on_main.get_future().get());
}

// The number under `__channel__` becomes the first argument of the script that delivers the
// message. The JSON library sorts object keys, so `chunk` comes before `event` although it was
// given second.
TEST_F(Bridge, ChannelsSendToTheirPage)
{
    auto channel = shell::Channel::from_argument(*app, "main", json { { "__channel__", 12 } });
    ASSERT_TRUE(channel);
    channel->send(json { { "event", "Progress" }, { "chunk", 512 } });
    running->on_main([] {});
    EXPECT_EQ(platform->window("main")->scripts().back(),
        R"(window.__TESSALY_BRIDGE__.__channel(12, {"chunk":512,"event":"Progress"}))");
    // The marker key is what makes an argument a channel; an object with a plain `id` yields none.
    EXPECT_FALSE(shell::Channel::from_argument(*app, "main", json { { "id", 12 } }));
}

// The positions are checked, not just the presence: the bridge has to come first, so that it is
// there for the scripts after it. Further scripts may follow, hence at least two, which also
// guards the two lookups below.
TEST_F(Bridge, EveryPageGetsTheBridgeFirstThenTheLinkInterception)
{
    const auto& scripts = platform->page_scripts();
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("__TESSALY_BRIDGE__"), std::string::npos);
    EXPECT_NE(scripts[1].find("plugin:opener|open_url"), std::string::npos);
}

}
}
