/*
 * Runs the program on a display-free shell and checks the start-at-login item, the hidden start
 * and the mini player from menu choice to saved window state. The test body stays on its own
 * thread and reaches shell objects through running->on_main, which hands back the result from the
 * main thread. Playback reports go in through the dock::update functions and take effect there
 * later, so a test settles or polls before it looks. The autostart entry and the state file lie
 * under the configuration folder, where tests write them before a start or read them after a stop.
 */
#include "app/context.h"
#include "config/config.h"
#include "dock/artwork.h"
#include "dock/delegate_hooks.h"
#include "dock/dock_menu.h"
#include "dock/now_playing.h"
#include "local_http_server.h"
#include "offline_program.h"
#include "session/launch_options.h"
#include "session/mini_player.h"
#include "session/start_at_login.h"
#include "state/state_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

namespace tessaly {
namespace {

std::filesystem::path config_home()
{
    // The variable must be set before the fixture is even constructed, because its entry member
    // calls this. A path cannot be built from the null pointer getenv returns for an unset
    // variable.
    return std::getenv("XDG_CONFIG_HOME");
}

std::filesystem::path state_file()
{
    return config_home() / config::app_identifier / state::state_file_name;
}

// The whole program on the display-free shell, its menus chosen as a user would.
class SessionProgram : public testing::ProgramTest {
protected:
    // The default context is built anew at each call, so a test can start the program twice. An
    // ASSERT in a helper ends only the helper, so the test body still runs on after a failed
    // start.
    void start(shell::Context context = testing::program_context())
    {
        start_program(std::move(context));
        ASSERT_TRUE(main_window_ready());
    }

    // The reports are handed to free functions and outlive the program that showed them. Without
    // these two resets the next test in the process would begin with this test's track and playing
    // state.
    void TearDown() override
    {
        dock::update_playback_state({});
        dock::update_now_playing({});
        ProgramTest::TearDown();
    }

    // Choosing runs the item's action on the main thread, as a click would. A failed choice is
    // reported with the shell's own message.
    void choose(const std::string& id)
    {
        auto chosen = running->on_main([&] { return platform->simulate_menu_choice(id); });
        ASSERT_TRUE(chosen.ok()) << chosen.error().message();
    }

    // Runs what reports and start-up posted to the main thread before now.
    void settle()
    {
        // The empty function queues behind the work already posted, and on_main returns once it
        // has run.
        running->on_main([] {});
    }

    // Null means that no mini player is open. Tests compare this pointer but make their calls on
    // the delegate inside on_main, since it belongs to the main thread.
    shell::MiniPlayerDelegate* mini_player()
    {
        return running->on_main([&] { return platform->mini_player(); });
    }

    // The platform keeps the contents it was given, newest last. The list must not be empty, so
    // call this after the mini player has opened.
    shell::MiniPlayerContent last_content()
    {
        return running->on_main([&] { return platform->mini_player_contents().back(); });
    }

    // The menu is searched again at each call, so the answer is the present tick. A missing item
    // reads as unticked too, which is why tests also look for a true.
    bool start_at_login_ticked()
    {
        return running->on_main([&] {
            auto item = platform->app_menu()->find(session::start_at_login_item);
            return item && item->is_checked();
        });
    }

    std::filesystem::path entry = config_home() / "autostart" / "app.tessaly.player.desktop";
};

// The same item is chosen twice: the first choice writes the entry and the second deletes it, with
// the tick following both times.
TEST_F(SessionProgram, StartAtLoginWritesTheHiddenEntryAndRemovesItAgain)
{
    start();
    EXPECT_FALSE(start_at_login_ticked());
    choose(std::string(session::start_at_login_item));
    EXPECT_TRUE(start_at_login_ticked());
    std::ifstream file(entry);
    // A missing file gives an empty text, so both searches below would then fail.
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The newlines in the patterns matter: Exec= has to begin a line, and --hidden has to be the
    // last argument on one.
    EXPECT_NE(text.find("\nExec="), std::string::npos) << text;
    EXPECT_NE(text.find(" --hidden\n"), std::string::npos) << text;

    choose(std::string(session::start_at_login_item));
    EXPECT_FALSE(start_at_login_ticked());
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(SessionProgram, AnEntryPresentAtStartIsTickedAndItsRemovalShowsWhenTheMenuOpens)
{
    std::filesystem::create_directories(entry.parent_path());
    // The temporary stream closes at the end of this statement, so the entry is complete on disk
    // before the program starts and looks for it.
    std::ofstream(entry) << "[Desktop Entry]\n";
    start();
    EXPECT_TRUE(start_at_login_ticked());
    std::filesystem::remove(entry);
    // The file went without the program's doing, so the tick is still the old one until the
    // submenu is about to open. The item sits under the first entry of the application menu.
    running->on_main([&] { platform->app_menu()->items().front()->submenu()->opening(); });
    EXPECT_FALSE(start_at_login_ticked());
}

TEST_F(SessionProgram, AHiddenStartLeavesTheMainWindowUnshownUntilAReopen)
{
    // Hidden travels in the context, the same way a --hidden start would have to reach the window
    // code. The window exists but stays unshown until reopen.
    start(app::make_context(config::build_config(), session::WindowStart::Hidden));
    EXPECT_FALSE(running->on_main([&] { return main->visible(); }));
    running->on_main([&] { dock::reopen(*app); });
    EXPECT_TRUE(running->on_main([&] { return main->visible(); }));
}

TEST_F(SessionProgram, TheMiniPlayerOpensAndClosesFromTheWindowMenu)
{
    start();
    EXPECT_EQ(mini_player(), nullptr);
    choose("mini_player");
    ASSERT_NE(mini_player(), nullptr);
    auto content = last_content();
    // No track has been reported yet, so the title falls back to the program's name and the middle
    // button offers Play.
    EXPECT_EQ(content.title, "Tessaly");
    EXPECT_EQ(content.buttons[1].label, "Play");
    choose("mini_player");
    EXPECT_EQ(mini_player(), nullptr);
}

TEST_F(SessionProgram, TheMiniPlayerFollowsReportsAndSendsTheDockActionsToTheHiddenPage)
{
    start();
    choose("mini_player");
    // Closing the main window hides it and leaves the program running. Its page still has to
    // receive the scripts sent below.
    running->on_main([&] { main->simulate_close_request(); });
    ASSERT_FALSE(running->on_main([&] { return main->visible(); }));

    dock::NowPlaying now;
    now.metadata = dock::TrackInfo { "So What", "Miles Davis", "", {} };
    now.playback_state = "playing";
    // Length, position and rate, in seconds: 545 is 9 * 60 + 5, shown as "9:05".
    now.position = dock::PositionState { 545.0, 0, 1 };
    dock::update_now_playing(now);
    // The flags are track present, playing, shuffle and repeat. The first enables Previous, the
    // second turns the middle button into Pause.
    dock::update_playback_state({ true, true, false, false });
    settle();
    auto content = last_content();
    EXPECT_EQ(content.title, "So What");
    EXPECT_EQ(content.buttons[1].label, "Pause");
    EXPECT_EQ(content.artist, "Miles Davis");
    EXPECT_EQ(content.length, "9:05");
    EXPECT_TRUE(content.buttons[0].enabled);

    running->on_main([&] {
        platform->mini_player()->press(2);
        platform->mini_player()->press(1);
    });
    auto scripts = running->on_main([&] { return main->scripts(); });
    ASSERT_GE(scripts.size(), 2u);
    // Buttons count from 0 as Previous, Play or Pause, Next, so presses 2 and 1 give "next" and
    // then "play_pause". Just the last two scripts are compared, as the page may have been sent
    // others before; the size check above keeps the subtraction from wrapping.
    EXPECT_EQ(scripts[scripts.size() - 2], dock::dock_action_script("next"));
    EXPECT_EQ(scripts.back(), dock::dock_action_script("play_pause"));
    EXPECT_FALSE(running->on_main([&] { return main->visible(); }));

    // Without a track Previous is greyed out and does nothing, as in the Dock menu.
    dock::update_playback_state({ false, false, false, false });
    settle();
    EXPECT_FALSE(last_content().buttons[0].enabled);
    // Counting before and after shows that the press sent no script at all, whatever was sent
    // earlier.
    auto before = running->on_main([&] { return main->scripts().size(); });
    running->on_main([&] { platform->mini_player()->press(0); });
    EXPECT_EQ(running->on_main([&] { return main->scripts().size(); }), before);

    // The cover or the title brings the main window back.
    running->on_main([&] { platform->mini_player()->show_main_window(); });
    EXPECT_TRUE(running->on_main([&] { return main->visible(); }));
}

// The signature and the header chunk of a 64x48 picture.
std::string png_named(const std::string& name)
{
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end: 8 + 4 + 4 + 4 + 4 = 24. The name added at the end makes two covers differ in content.
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x30", 24) + name;
}

std::string file_text(const std::string& path)
{
    // Binary mode keeps the picture's bytes as they are. A file that cannot be opened reads as
    // empty.
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

TEST_F(SessionProgram, TheMiniPlayerShowsTheCoverFetchedForTheMediaControlsAndTheIconWithout)
{
    testing::LocalHttpServer server;
    // The first cover waits until the test lets it go, to see the window before it arrives.
    std::promise<void> release_first;
    auto first_released = release_first.get_future().share();
    auto image = [](std::string body) {
        testing::HttpResponse response;
        response.headers = { { "Content-Type", "image/png" } };
        response.body = std::move(body);
        return response;
    };
    server.on("/first.png", [&](const testing::HttpRequest&) {
        // Holding the answer here guarantees that the cover cannot have arrived when the test
        // checks for its absence.
        first_released.wait();
        return image(png_named("first"));
    });
    server.on("/second.png", image(png_named("second")));

    // Covers from the main window's own origin may be plain http.
    auto context = testing::program_context();
    for (auto& window : context.windows) {
        if (window.label == config::main_window_label)
            window.url = server.url("/");
    }
    start(std::move(context));
    choose("mini_player");

    auto play = [](const char* title, const std::string& cover) {
        dock::NowPlaying now;
        now.metadata = dock::TrackInfo { title, "Miles Davis", "", {} };
        // An empty address stands for a track without artwork.
        if (!cover.empty())
            now.metadata->artwork = { { cover, "64x48", "image/png" } };
        now.playback_state = "playing";
        dock::update_now_playing(now);
    };
    // The mini player follows the cover on the main thread, soon after it changes.
    auto cover_when = [&](auto accepted) {
        // Polls every 10 ms for at most 10 seconds and returns the last cover seen, accepted or
        // not. The caller therefore has to check the result.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto cover = last_content().cover_file;
        while (!accepted(cover) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            cover = last_content().cover_file;
        }
        return cover;
    };

    play("So What", server.url("/first.png"));
    // The title follows the report at once, while the cover is still being held back by the
    // server.
    settle();
    EXPECT_EQ(last_content().title, "So What");
    EXPECT_FALSE(last_content().cover_file) << "a cover before it was fetched";

    release_first.set_value();
    auto shown = cover_when([](const auto& cover) { return cover.has_value(); });
    ASSERT_TRUE(shown);
    // A local file, the very copy the desktop's media controls were given.
    EXPECT_TRUE(shown->starts_with("/")) << *shown;
    EXPECT_EQ(file_text(*shown), png_named("first"));
    // The same path must reach the media controls as a file URL, which shows that one fetched copy
    // serves both.
    auto announced = running->on_main([&] { return platform->media_player()->status(); });
    ASSERT_TRUE(announced.metadata);
    EXPECT_EQ(announced.metadata->art_url, dock::file_url(*shown));

    // The next track's cover replaces it.
    play("Blue in Green", server.url("/second.png"));
    // The old cover and no cover are both passed over, so this waits through the change until a
    // different file is shown.
    auto next = cover_when([&](const auto& cover) { return cover && cover != shown; });
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *shown);
    EXPECT_EQ(file_text(*next), png_named("second"));

    // A track without artwork shows the icon again.
    play("Flamenco Sketches", "");
    EXPECT_EQ(cover_when([](const auto& cover) { return !cover; }), std::nullopt);
    EXPECT_EQ(last_content().title, "Flamenco Sketches");
    // One request for each of the two covers; a second fetch on behalf of the mini player or the
    // media controls would raise the count.
    EXPECT_EQ(server.requests().size(), 2u) << "each cover is fetched once";
}

TEST_F(SessionProgram, KeepOnTopIsOfferedOnlyWhereTheWindowSystemAllowsIt)
{
    for (bool allowed : { true, false }) {
        SCOPED_TRACE(allowed);
        // The permission has to be set on the new platform before start() hands it to the program.
        auto& next = fresh_platform();
        next.set_keep_on_top_allowed(allowed);
        start();
        choose("mini_player");
        // The request is made in both rounds. Where it is not allowed, the content must go on
        // saying false.
        running->on_main([&] { platform->mini_player()->keep_on_top(true); });
        EXPECT_EQ(last_content().keep_on_top, allowed);
    }
}

TEST_F(SessionProgram, AnOpenMiniPlayerComesBackAtItsPlaceAfterARestart)
{
    start();
    choose("mini_player");
    // Plays the part of the window system reporting a move and a resize, which is what gets saved.
    running->on_main([&] { platform->mini_player()->placed({ 1500, 900 }, { 380, 120 }); });
    // The file is read after the stop, when the record has been written.
    ASSERT_TRUE(running->stop().ok());
    auto saved = state::read_state_file(state_file().string());
    ASSERT_TRUE(saved.contains(std::string(session::mini_player_label)));
    auto record = saved.at(std::string(session::mini_player_label));
    EXPECT_EQ(record.x, 1500);
    EXPECT_EQ(record.y, 900);
    EXPECT_EQ(record.width, 380u);
    EXPECT_EQ(record.height, 120u);
    EXPECT_TRUE(record.visible);

    // The second start finds the file the first run left and opens the mini player without a menu
    // choice.
    start();
    settle();
    ASSERT_NE(mini_player(), nullptr);
    auto placement = running->on_main([&] { return *platform->mini_player_placement(); });
    EXPECT_EQ(placement.position, (shell::PhysicalPosition { 1500, 900 }));
    EXPECT_EQ(placement.size, (shell::PhysicalSize { 380, 120 }));

    // Closed by the user, it stays closed at the next start.
    running->on_main([&] { platform->mini_player()->close_requested(); });
    // Closing turns the record's visible flag off but keeps the record, so at() below still finds
    // it.
    EXPECT_EQ(mini_player(), nullptr);
    ASSERT_TRUE(running->stop().ok());
    EXPECT_FALSE(state::read_state_file(state_file().string()).at(std::string(session::mini_player_label)).visible);
}

TEST_F(SessionProgram, AMiniPlayerLeftOnAMonitorThatIsGoneOpensWhereTheWindowSystemPutsIt)
{
    // The visible flag keeps its default here, and the mini player is expected to open from this
    // record. The place at 5000, 3000 is the part that must be dropped.
    state::WindowRecord record;
    record.x = 5000;
    record.y = 3000;
    record.width = 380;
    record.height = 120;
    ASSERT_TRUE(state::write_state_file(
        state_file().string(), state::encode_window_records({ { std::string(session::mini_player_label), record } }))
                    .ok());
    start();
    settle();
    ASSERT_NE(mini_player(), nullptr);
    auto placement = running->on_main([&] { return *platform->mini_player_placement(); });
    // No position is passed on, which leaves the choice to the window system, while the saved size
    // still applies.
    EXPECT_FALSE(placement.position);
    EXPECT_EQ(placement.size, (shell::PhysicalSize { 380, 120 }));
}

// Inside a sandbox the item asks the desktop's Background portal, and the
// tick shows what the portal answered.
class SandboxedStartAtLogin : public testing::AppTest { };

TEST_F(SandboxedStartAtLogin, TheItemAsksTheBackgroundPortalAndShowsItsAnswer)
{
    // The test shares ownership with the program, so it can call toggle and make the menu item on
    // the very object the builder manages.
    auto start = std::make_shared<session::StartAtLogin>(std::nullopt,
        session::AutostartIdentity { "Tessaly", "app.tessaly.player", "/app/bin/tessaly" },
        session::AutostartMechanism::BackgroundPortal);
    start_app(
        [&](std::unique_ptr<shell::Platform> owned) {
            auto builder = testing::plain_builder(std::move(owned));
            builder.manage(start);
            return builder;
        },
        testing::one_window_context());
    ASSERT_TRUE(main_window_ready());
    auto item = start->make_menu_item();
    EXPECT_FALSE(item->is_checked());

    // The portal's answer comes after toggle has returned, so an empty pass through the main
    // thread is needed before the tick is read.
    running->on_main([&] { start->toggle(*app); });
    running->on_main([] {});
    EXPECT_TRUE(item->is_checked());
    auto requests = running->on_main([&] { return platform->autostart_requests(); });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].autostart);
    // The command line is the identity's program path followed by --hidden.
    EXPECT_EQ(requests[0].commandline, (std::vector<std::string> { "/app/bin/tessaly", "--hidden" }));
    EXPECT_EQ(requests[0].reason, "Start Tessaly hidden when you log in");

    // A refusal leaves the tick as it was; a granted "no" takes it away.
    running->on_main([&] {
        platform->answer_autostart_with(shell::Result<bool>(shell::Error("the request was cancelled")));
        start->toggle(*app);
    });
    running->on_main([] {});
    EXPECT_TRUE(item->is_checked());
    running->on_main([&] {
        platform->answer_autostart_with(std::nullopt);
        start->toggle(*app);
    });
    running->on_main([] {});
    EXPECT_FALSE(item->is_checked());
    requests = running->on_main([&] { return platform->autostart_requests(); });
    // Each toggle asks for the opposite of the tick: on at first, then off but refused, then off
    // again because the refusal left the item ticked.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].autostart);
    EXPECT_FALSE(requests[2].autostart);
    // No entry is written in the sandbox's own folder.
    EXPECT_FALSE(std::filesystem::exists(config_home() / "autostart"));
}

}
}
