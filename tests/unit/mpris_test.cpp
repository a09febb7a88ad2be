/*
 * Checks how playback reports become MPRIS properties, signals and commands. The plain tests call
 * the translating functions directly with small tables of states. The fixture runs a program with
 * the media controls service: reports enter through the update functions, come out as
 * announcements and seeks recorded by the platform, and commands from the desktop end as scripts
 * in the main window. Announcements are spaced by an interval on a simulated clock, so tests run
 * the main thread, advance the time and run it again before counting them.
 */
#include "app_fixture.h"
#include "dock/media_controls.h"
#include "dock/mpris.h"
#include "local_http_server.h"
#include "shell/task_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::dock {
namespace {

using shell::MediaPlayerCommand;

// The four flags are, in order, track present, playing, shuffle and repeat.
constexpr DockPlaybackState nothing {};
constexpr DockPlaybackState paused { true, false, false, false };
constexpr DockPlaybackState playing { true, true, false, false };
// A page may report playing before it has a track. The status is then "Playing", yet there is
// nothing to skip.
constexpr DockPlaybackState playing_without_track { false, true, false, false };
constexpr DockPlaybackState modes_on { true, false, true, true };

TEST(Mpris, TheDesktopReadsThePlaybackState)
{
    // The playing flag decides first; without it, a track means "Paused" and no track "Stopped".
    // Repeat reads as "Playlist", and skipping depends on the track alone. Play and pause stay
    // offered even in the empty state.
    struct Case {
        DockPlaybackState state;
        const char* playback;
        const char* loop;
        bool shuffle;
        bool can_skip;
    };
    for (auto [state, playback, loop, shuffle, can_skip] : {
             Case { nothing, "Stopped", "None", false, false },
             Case { paused, "Paused", "None", false, true },
             Case { playing, "Playing", "None", false, true },
             Case { playing_without_track, "Playing", "None", false, false },
             Case { modes_on, "Paused", "Playlist", true, true },
         }) {
        auto status = media_player_status(state);
        EXPECT_EQ(status.playback_status, playback);
        EXPECT_EQ(status.loop_status, loop);
        EXPECT_EQ(status.shuffle, shuffle);
        EXPECT_EQ(status.can_go_next, can_skip);
        EXPECT_EQ(status.can_go_previous, can_skip);
        EXPECT_TRUE(status.can_play);
        EXPECT_TRUE(status.can_pause);
    }
}

TEST(Mpris, OnlyTheChangedPropertiesAreAnnounced)
{
    // Compares the two full statuses built from the states, so a test names states and gets
    // property names.
    auto names = [](DockPlaybackState before, DockPlaybackState after) {
        return changed_properties(media_player_status(before), media_player_status(after));
    };
    EXPECT_EQ(names(paused, paused), std::vector<std::string> {});
    EXPECT_EQ(names(paused, playing), std::vector<std::string> { "PlaybackStatus" });
    // The order of the names is fixed and compared too. Here "Stopped" becomes "Paused", "None"
    // becomes "Playlist", shuffle goes on and both skips become possible, so five names come back.
    EXPECT_EQ(names(nothing, modes_on),
        (std::vector<std::string> { "PlaybackStatus", "LoopStatus", "Shuffle", "CanGoNext", "CanGoPrevious" }));
    // Playing with or without a track differs only in what can be skipped.
    EXPECT_EQ(names(playing, playing_without_track), (std::vector<std::string> { "CanGoNext", "CanGoPrevious" }));
}

TEST(Mpris, AJumpOfMoreThanASecondWithinTheTrackIsASeek)
{
    // A null track leaves the metadata unset, which is how a status without a track looks.
    auto at = [](const char* track, std::int64_t position_us) {
        shell::MediaPlayerStatus status;
        if (track)
            status.metadata = shell::TrackMetadata { track, "Title", {}, "", {}, {} };
        status.position_us = position_us;
        return status;
    };
    // expected_us is where the announced track should have got to by now, and seeked is the new
    // position to announce, or nothing.
    struct Case {
        const char* name;
        shell::MediaPlayerStatus announced;
        std::int64_t expected_us;
        shell::MediaPlayerStatus now;
        std::optional<std::int64_t> seeked;
    };
    // The limit itself is no seek: 41'000'000 is exactly 1'000'000 from the expected 40'000'000,
    // and one microsecond more makes it one. The result is the position reached, not the distance.
    // Both statuses need the same track, and the largest position must pass through without
    // overflow.
    const Case cases[] = {
        { "moving on as foreseen", at("/t/1", 0), 40'000'000, at("/t/1", 40'200'000), std::nullopt },
        { "a second off is no seek", at("/t/1", 0), 40'000'000, at("/t/1", 41'000'000), std::nullopt },
        { "forward", at("/t/1", 0), 40'000'000, at("/t/1", 41'000'001), 41'000'001 },
        { "back to the start", at("/t/1", 0), 40'000'000, at("/t/1", 0), 0 },
        { "another track starts where it starts", at("/t/1", 0), 40'000'000, at("/t/2", 0), std::nullopt },
        { "no track announced yet", at(nullptr, 0), 0, at("/t/1", 90'000'000), std::nullopt },
        { "the track went", at("/t/1", 0), 40'000'000, at(nullptr, 0), std::nullopt },
        { "the far end", at("/t/1", 0), 0, at("/t/1", INT64_MAX), INT64_MAX },
    };
    for (const auto& test : cases)
        EXPECT_EQ(seeked_position(test.announced, test.expected_us, test.now), test.seeked) << test.name;
}

TEST(Mpris, CommandsSendTheDockActionsOnlyWhereTheyChangeSomething)
{
    using Action = std::optional<std::string_view>;
    struct Case {
        MediaPlayerCommand command;
        DockPlaybackState state;
        Action action;
    };
    // The page has one toggle for playing, so Play, Pause and Stop send it only when it leads to
    // the wanted state; Play while playing would otherwise pause. Stop acts like Pause. Next and
    // Previous need a track. Raise and Quit have no dock action, as the service carries them out
    // itself.
    const Case cases[] = {
        { MediaPlayerCommand::PlayPause, nothing, "play_pause" },
        { MediaPlayerCommand::PlayPause, playing, "play_pause" },
        { MediaPlayerCommand::Play, paused, "play_pause" },
        { MediaPlayerCommand::Play, playing, std::nullopt },
        { MediaPlayerCommand::Pause, playing, "play_pause" },
        { MediaPlayerCommand::Pause, paused, std::nullopt },
        { MediaPlayerCommand::Stop, playing, "play_pause" },
        { MediaPlayerCommand::Stop, paused, std::nullopt },
        { MediaPlayerCommand::Next, paused, "next" },
        { MediaPlayerCommand::Next, playing_without_track, std::nullopt },
        { MediaPlayerCommand::Previous, playing, "previous" },
        { MediaPlayerCommand::Previous, nothing, std::nullopt },
        { MediaPlayerCommand::Raise, playing, std::nullopt },
        { MediaPlayerCommand::Quit, playing, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(action_for_command(c.command, c.state), c.action) << static_cast<int>(c.command);
}

TEST(Mpris, WritesToggleShuffleAndRepeatOnlyWhenTheyChangeTheState)
{
    // The desktop writes a wanted value but the page knows just a toggle, so a write equal to the
    // present state must send nothing. With no track, a write is dropped as well.
    EXPECT_EQ(action_for_shuffle(true, paused), std::optional<std::string_view>("toggle_shuffle"));
    EXPECT_EQ(action_for_shuffle(false, modes_on), std::optional<std::string_view>("toggle_shuffle"));
    EXPECT_EQ(action_for_shuffle(true, modes_on), std::nullopt);
    EXPECT_EQ(action_for_shuffle(true, nothing), std::nullopt);

    struct Case {
        const char* loop;
        DockPlaybackState state;
        std::optional<std::string_view> action;
    };
    // The page's repeat is on or off, so "Track" and "Playlist" both count as on. Writing "Track"
    // while repeat is on therefore changes nothing, although the status then reads "Playlist".
    for (const auto& c : { Case { "Playlist", paused, "toggle_repeat" }, Case { "Track", paused, "toggle_repeat" },
             Case { "None", paused, std::nullopt }, Case { "None", modes_on, "toggle_repeat" },
             Case { "Track", modes_on, std::nullopt }, Case { "Playlist", nothing, std::nullopt } }) {
        auto action = action_for_loop_status(c.loop, c.state);
        ASSERT_TRUE(action.ok()) << c.loop;
        EXPECT_EQ(action.value(), c.action) << c.loop;
    }
    // The names are matched exactly, case included. An unknown one is an error and not a silent
    // no-op, so the caller can tell it from a write that changes nothing.
    for (const char* bad : { "", "none", "Song" }) {
        auto refused = action_for_loop_status(bad, paused);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().message(),
            "unknown loop status \"" + std::string(bad) + "\": expected None, Track or Playlist");
    }
}

std::string script_for(const char* action)
{
    // Spelt out in full, so a change to the event's name or to the shape of its detail fails the
    // tests that compare scripts.
    return std::string("window.dispatchEvent(new CustomEvent('dock-media-control', { detail: { action: '") + action
        + "' } }));";
}

class MediaControlsService : public testing::AppTest {
protected:
    // `main_url`: the main window's address, whose origin may serve covers over plain http.
    void start(bool session_bus = true, std::string main_url = {})
    {
        // Reported before the program starts, so the service's first status is "Paused" and a
        // later report of the same state is no change.
        update_playback_state(paused);
        if (!session_bus)
            fresh_platform().simulate_no_session_bus();
        auto context = testing::one_window_context();
        // With the default empty address, no origin is given that could serve covers over plain
        // http.
        context.windows[0].url = std::move(main_url);
        context.package = { "Tessaly", "1.0.13", "app.tessaly.player" };
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.service(std::make_unique<MediaControls>());
                return builder;
            },
            context);
        ASSERT_TRUE(running->ready());
    }

    // The reports outlive the program, so they are emptied once it has been torn down; the next
    // test would otherwise inherit them.
    void TearDown() override
    {
        AppTest::TearDown();
        update_playback_state({});
        update_now_playing({});
    }

    // Throws when no player was exported, because a reference cannot be null and ASSERT cannot be
    // used in a function that returns a value. A test that expects no player has to ask the
    // platform itself.
    shell::MediaPlayerDelegate& player()
    {
        auto* delegate = running->on_main([&] { return platform->media_player(); });
        if (!delegate)
            throw std::runtime_error("no media player was exported");
        return *delegate;
    }

    // Reads the list on the calling thread, so call it after the on_main that sent the scripts has
    // returned.
    std::vector<std::string> scripts() { return platform->window("main")->scripts(); }
};

TEST_F(MediaControlsService, ThePlayerIsOfferedUnderTheProgramsName)
{
    start();
    auto identity = running->on_main([&] { return platform->media_player_identity(); });
    ASSERT_TRUE(identity);
    // The suffix is the product name in lower case, while the identity shown to the user keeps its
    // capital. The desktop entry is the package identifier.
    EXPECT_EQ(identity->bus_name_suffix, "tessaly");
    EXPECT_EQ(identity->identity, "Tessaly");
    EXPECT_EQ(identity->desktop_entry, "app.tessaly.player");
    EXPECT_EQ(player().status().playback_status, "Paused");
}

TEST_F(MediaControlsService, CommandsAndWritesReachTheMainWindowsPageAsDockActions)
{
    start();
    auto& controls = player();
    // The page never answers in this test, so the state stays paused with a track throughout.
    // Pause and set_shuffle(false) thus have nothing to change, and "Forever" is refused: eight
    // calls leave five scripts.
    running->on_main([&] {
        controls.command(MediaPlayerCommand::PlayPause);
        controls.command(MediaPlayerCommand::Pause);
        controls.command(MediaPlayerCommand::Next);
        controls.command(MediaPlayerCommand::Previous);
        EXPECT_TRUE(controls.set_shuffle(true).ok());
        EXPECT_TRUE(controls.set_shuffle(false).ok());
        EXPECT_TRUE(controls.set_loop_status("Track").ok());
        EXPECT_FALSE(controls.set_loop_status("Forever").ok());
    });
    EXPECT_EQ(scripts(),
        (std::vector<std::string> { script_for("play_pause"), script_for("next"), script_for("previous"),
            script_for("toggle_shuffle"), script_for("toggle_repeat") }));
}

TEST_F(MediaControlsService, AReportAnnouncesWhatItChangedAndNothingWhenItChangedNothing)
{
    start();
    // Equal to the state at the start, so it must neither be announced nor use up the interval for
    // the next report.
    update_playback_state(paused);
    update_playback_state(playing);
    // Differs from the report before it in shuffle alone, and has to wait for the interval.
    update_playback_state({ true, true, true, false });
    // The desktop hears of changes a few times a second: the first at once,
    // one that follows within the interval when the interval is over.
    running->on_main([] {});
    // The clock is the platform's own, so the interval passes without a real wait.
    platform->advance_time(media_controls_announce_interval);
    running->on_main([] {});
    auto announcements = running->on_main([&] { return platform->media_player_announcements(); });
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0].names, std::vector<std::string> { "PlaybackStatus" });
    EXPECT_EQ(announcements[0].status.playback_status, "Playing");
    EXPECT_EQ(announcements[1].names, std::vector<std::string> { "Shuffle" });
    EXPECT_TRUE(announcements[1].status.shuffle);
}

TEST_F(MediaControlsService, TheMediaSessionAddsMetadataAndSeekingAndLeavesTheStatusAlone)
{
    start();
    // The same state again, which must not add an announcement of its own.
    update_playback_state(paused);
    NowPlaying session;
    session.metadata = TrackInfo { "Title", "Artist", "Album", {} };
    session.playback_state = "playing";
    // Length, position and rate, in seconds. MPRIS counts in microseconds, so 100.0 becomes
    // 100'000'000 below.
    session.position = PositionState { 100.0, 40.0, 1.0 };
    // The page can be sent to a position only if it handles seekto, and CanSeek follows from this
    // list.
    session.actions = { "seekto" };
    update_now_playing(session);
    auto announcements = running->on_main([&] { return platform->media_player_announcements(); });
    // The fixture starts paused, so only the Media Session's report is news.
    ASSERT_EQ(announcements.size(), 1u);
    const auto& announced = announcements[0];
    EXPECT_EQ(announced.names, (std::vector<std::string> { "Metadata", "CanSeek" }));
    // The Media Session's "playing" does not change the page's own report.
    EXPECT_EQ(announced.status.playback_status, "Paused");
    ASSERT_TRUE(announced.status.metadata);
    EXPECT_EQ(announced.status.metadata->title, "Title");
    EXPECT_EQ(announced.status.metadata->length_us, 100'000'000);

    auto& controls = player();
    // A position is accepted only together with the identifier of the present track, which is
    // derived from the metadata.
    auto track = track_id(*session.metadata);
    running->on_main([&] {
        // At least, not exactly: the session is playing, so the position moves on from 40 seconds
        // while the test runs.
        EXPECT_GE(controls.status().position_us, 40'000'000);
        controls.set_position(track, 30'000'000);
        // Another track's position, and a position past the end, are ignored.
        controls.set_position("/app/tessaly/player/track/t0", 1);
        controls.set_position(track, 101'000'000);
        controls.seek(-1'000'000'000);
    });
    // Four calls leave two scripts. 30'000'000 microseconds become 30 seconds, and the jump back
    // by 1000 seconds stops at 0. The other track and the 101 seconds in a track of 100 are
    // dropped.
    EXPECT_EQ(scripts(), (std::vector<std::string> { seek_script(30), seek_script(0) }));

    // Without a seekto handler the desktop cannot seek.
    session.actions.clear();
    update_now_playing(session);
    running->on_main([&] {
        EXPECT_FALSE(controls.status().can_seek);
        // The right track and a valid position, so the missing handler is the one reason left to
        // ignore it.
        controls.set_position(track, 1'000'000);
    });
    EXPECT_EQ(scripts().size(), 2u);
}

TEST_F(MediaControlsService, AJumpInThePageIsAnnouncedAsASeekAndChangesNoProperty)
{
    start();
    NowPlaying session;
    session.metadata = TrackInfo { "Title", "Artist", "Album", {} };
    // Paused, so that the positions stand still while the test runs.
    session.playback_state = "paused";
    session.position = PositionState { 100.0, 40.0, 1.0 };
    // Waiting out the interval after each report makes it announced on its own. Otherwise two
    // jumps could merge into one.
    auto report = [&](double position, const char* title = "Title") {
        session.metadata->title = title;
        session.position->position = position;
        update_now_playing(session);
        running->on_main([] {});
        platform->advance_time(media_controls_announce_interval);
        running->on_main([] {});
    };
    report(40);
    report(70);
    report(70.5);
    report(10);
    report(0, "Next Title");
    auto seeks = running->on_main([&] { return platform->media_player_seeks(); });
    // The first report has no earlier track to compare with. From 40 to 70 is a seek, 70.5 is
    // within a second of 70, and 10 is a seek back. The last report starts another track, so its 0
    // is no jump.
    EXPECT_EQ(seeks, (std::vector<std::int64_t> { 70'000'000, 10'000'000 }));
    auto announcements = running->on_main([&] { return platform->media_player_announcements(); });
    // Just the first report and the new title change a property; the jumps are signalled as seeks
    // alone.
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0].names, std::vector<std::string> { "Metadata" });
    EXPECT_EQ(announcements[1].names, std::vector<std::string> { "Metadata" });
    EXPECT_EQ(announcements[1].status.metadata->title, "Next Title");
}

TEST_F(MediaControlsService, AFloodOfReportsReachesTheDesktopAsItsLatestStateOnly)
{
    start();
    NowPlaying session;
    session.playback_state = "playing";
    // The reports come faster than they may be announced, so the ones in between are to be
    // skipped, not queued.
    for (int i = 0; i < 500; ++i) {
        session.metadata = TrackInfo { "Title " + std::to_string(i), "Artist", "Album", {} };
        update_now_playing(session);
    }
    running->on_main([] {});
    auto before = running->on_main([&] { return platform->media_player_announcements(); });
    // The first at once at most, then nothing until the interval is over.
    EXPECT_LE(before.size(), 1u);
    platform->advance_time(media_controls_announce_interval);
    running->on_main([] {});
    auto after = running->on_main([&] { return platform->media_player_announcements(); });
    ASSERT_GE(after.size(), 1u);
    // Two if the first report went out at once, one if it was still waiting; the timing of the
    // main thread decides which. The last announcement must carry the final title either way.
    EXPECT_LE(after.size(), 2u);
    ASSERT_TRUE(after.back().status.metadata);
    EXPECT_EQ(after.back().status.metadata->title, "Title 499");
    // What the desktop reads in between is the latest report too.
    auto& controls = player();
    // A read is answered from the latest report and does not wait for the interval.
    EXPECT_EQ(running->on_main([&] { return controls.status().metadata->title; }), "Title 499");
}

TEST_F(MediaControlsService, RaiseBringsTheHiddenMainWindowBackAndFocusesIt)
{
    start();
    // The fixture's window pointer has to be set before the lambda below uses it.
    main = platform->window("main");
    auto& controls = player();
    running->on_main([&] {
        (void)main->hide();
        controls.command(MediaPlayerCommand::Raise);
    });
    // Gives work that Raise may have posted the chance to run before the window is looked at.
    running->on_main([] {});
    EXPECT_TRUE(main->visible());
    EXPECT_TRUE(main->focused());
    // Raise acts on the window itself and sends the page nothing.
    EXPECT_TRUE(scripts().empty());
}

TEST_F(MediaControlsService, QuitEndsTheProgramNormally)
{
    start();
    auto& controls = player();
    running->on_main([&] { controls.command(MediaPlayerCommand::Quit); });
    // Nothing here calls stop(), so the command itself has to bring the program to an orderly end.
    EXPECT_TRUE(running->finish().ok());
}

TEST_F(MediaControlsService, TheProgramEndsWithoutWaitingForACoverThatHangs)
{
    testing::LocalHttpServer server;
    testing::HttpResponse stalled;
    stalled.headers = { { "Content-Type", "image/png" } };
    // Far longer than the test may take, so an exit that waited for this answer would show.
    stalled.delay = std::chrono::seconds(30);
    server.on("/cover.png", stalled);
    // The cover comes over plain http, which is allowed because the main window has the same
    // origin.
    start(true, server.url("/"));
    NowPlaying session;
    session.metadata = TrackInfo { "Title", "Artist", "Album", { { server.url("/cover.png"), "64x64", "image/png" } } };
    session.playback_state = "playing";
    update_now_playing(session);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fetch must be under way before the stop. Without this wait the program could end before
    // asking, and the test would prove nothing.
    while (server.requests().empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requests().size(), 1u) << "the cover was not asked for";

    // The exit asks the fetch to stop; one that went on would hold it for the
    // whole time the program waits for its tasks.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(running->stop().ok());
    // Half the limit leaves room for a slow machine, yet is still clearly less than an exit that
    // ran into the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, shell::task_stop_limit / 2);
}

TEST_F(MediaControlsService, WithoutASessionBusTheProgramRunsWithoutMediaControls)
{
    start(false);
    // Asked of the platform directly, since player() would throw here.
    EXPECT_EQ(running->on_main([&] { return platform->media_player(); }), nullptr);
    // A report with no player to announce it must pass without effect, and the program must still
    // stop normally.
    update_playback_state(playing);
    EXPECT_TRUE(running->on_main([&] { return platform->media_player_announcements(); }).empty());
    EXPECT_TRUE(running->stop().ok());
}

}
}
