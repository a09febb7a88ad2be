/*
 * Pins down how the player is launched, started at login and shown in the mini player. Most tests
 * run a table of inputs through one function and print the input when a row fails. The login tests
 * work on a real file in a scratch directory: they flip the switch, then look at both the file and
 * the menu item that mirrors it. They compare that file with `autostart_entry_text`, whose exact
 * output is spelled out in one test alone, so a change of format is made there. The button tests
 * walk through the dock's playback state, so that label, sensitivity and action cannot drift
 * apart.
 */
#include "scratch_directory.h"
#include "session/autostart_entry.h"
#include "session/launch_options.h"
#include "session/mini_player.h"
#include "session/start_at_login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly::session {
namespace {

using Arguments = std::vector<std::string>;

// A file that cannot be opened gives the empty text, so an entry that was not written fails the
// comparison with its expected text instead of raising an error here.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LaunchOptions, HiddenIsReadAfterTheProgramPathAndTheOtherArgumentsStayInOrder)
{
    struct Case {
        Arguments given;
        LaunchOptions expected;
    };
    const Case cases[] = {
        { { "tessaly" }, { WindowStart::Shown, { "tessaly" } } },
        { { "tessaly", "--hidden" }, { WindowStart::Hidden, { "tessaly" } } },
        { { "tessaly", "tessaly://a", "--hidden" }, { WindowStart::Hidden, { "tessaly", "tessaly://a" } } },
        { { "tessaly", "--hidden", "tessaly://a", "--hidden" }, { WindowStart::Hidden, { "tessaly", "tessaly://a" } } },
        // The program path is never an option, and look-alikes are no option.
        { { "--hidden" }, { WindowStart::Shown, { "--hidden" } } },
        { { "tessaly", "--Hidden", "--hidden=1" }, { WindowStart::Shown, { "tessaly", "--Hidden", "--hidden=1" } } },
        { {}, { WindowStart::Shown, {} } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_launch_options(c.given), c.expected) << ::testing::PrintToString(c.given);
}

TEST(AutostartEntry, ExecArgumentsAreQuotedAsTheDesktopEntrySpecificationReadsThem)
{
    struct Case {
        const char* argument;
        const char* value;
    };
    // Expected values pass through three escapings: the quoting of Exec, the entry file's own, and
    // the C++ literal. `$` becomes `\$` by quoting and `\\$` in the file, hence four backslashes
    // here; a lone backslash becomes two, then four, hence eight. A space or a semicolon is enough
    // to bring on the quotes, while `%` is doubled with or without them and does not cause them.
    const Case cases[] = {
        { "/opt/tessaly/tessaly", "/opt/tessaly/tessaly" },
        { "/home/a b/tessaly", "\"/home/a b/tessaly\"" },
        // Inside quotes " ` $ \ take a backslash, which the file's string escaping doubles.
        { "/x/\"q\"", "\"/x/\\\\\"q\\\\\"\"" },
        { "/x/$HOME", "\"/x/\\\\$HOME\"" },
        { "/x/`id`", "\"/x/\\\\`id\\\\`\"" },
        { "/x/a\\b", "\"/x/a\\\\\\\\b\"" },
        { "/x/a;rm -rf ~", "\"/x/a;rm -rf ~\"" },
        // A field code is never read from the path.
        { "/x/100%u", "/x/100%%u" },
        { "/x/100% u", "\"/x/100%% u\"" },
    };
    for (const auto& c : cases) {
        // The assertion ends the test at the first refused argument, because `value()` may be read
        // only from a result that succeeded.
        auto value = exec_argument(c.argument);
        ASSERT_TRUE(value.ok()) << c.argument << ": " << value.error().message();
        EXPECT_EQ(value.value(), c.value) << c.argument;
    }
    // A line break would end the Exec line and turn the rest into a key of its own, here a second
    // `Exec`. Such arguments are refused outright, not escaped, and so are a tab and the empty
    // argument. `PrintToString` shows the control characters as escapes in the failure message.
    for (const char* refused : { "", "/x/a\nExec=evil", "/x/a\rb", "/x/a\tb" })
        EXPECT_FALSE(exec_argument(refused).ok()) << ::testing::PrintToString(std::string(refused));
}

TEST(AutostartEntry, StartsTheExecutableHiddenUnderTheProgramsNameAndIcon)
{
    auto text = autostart_entry_text({ "Tessaly", "app.tessaly.player", "/opt/Tessaly/tessaly" });
    ASSERT_TRUE(text.ok()) << text.error().message();
    // The comparison covers the order of the keys and the final newline too. A later test appends
    // a line to a written entry and relies on that newline to keep it apart from the last key. The
    // path needs no quotes here, and `--hidden` is the option that `read_launch_options` takes out
    // again at launch.
    EXPECT_EQ(text.value(),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.4\n"
        "Name=Tessaly\n"
        "Comment=Start Tessaly hidden when you log in\n"
        "Icon=app.tessaly.player\n"
        "Exec=/opt/Tessaly/tessaly --hidden\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");

    // A bare program name and an empty path give a failure rather than an entry that depends on
    // how the name is looked up at login.
    EXPECT_FALSE(autostart_entry_text({ "Tessaly", "app.tessaly.player", "tessaly" }).ok());
    EXPECT_FALSE(autostart_entry_text({ "Tessaly", "app.tessaly.player", "" }).ok());
    EXPECT_EQ(autostart_entry_path("/home/u/.config", "app.tessaly.player"),
        "/home/u/.config/autostart/app.tessaly.player.desktop");
}

TEST(AutostartEntry, AnEntryTurnedOffInItsTextIsKnownAsOff)
{
    struct Case {
        const char* text;
        bool off;
    };
    // The two keys work in opposite senses: `Hidden` turns the entry off when true, the GNOME key
    // when false. `1` counts as true, spaces around the equals sign and a carriage return are
    // ignored, and the last line may lack its newline. Empty text is not off, so this function
    // does not tell whether an entry exists.
    const Case cases[] = {
        { "[Desktop Entry]\nType=Application\nExec=tessaly --hidden\n", false },
        { "[Desktop Entry]\nHidden=true\n", true },
        { "[Desktop Entry]\nHidden = true\r\n", true },
        { "[Desktop Entry]\nHidden=1\n", true },
        { "[Desktop Entry]\nHidden=false\n", false },
        { "[Desktop Entry]\nX-GNOME-Autostart-enabled=false", true },
        { "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", false },
        // Only the main group counts, and only whole keys.
        { "[Desktop Action quit]\nHidden=true\n", false },
        { "[Desktop Entry]\nType=Application\n[Other]\nHidden=true\n", false },
        { "[Desktop Entry]\n# Hidden=true\n", false },
        { "[Desktop Entry]\nNotHidden=true\nHidden[de]=true\n", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart_entry_turned_off(c.text), c.off) << c.text;
}

// Gives each test its own directory and a switch whose entry lies inside it. The members are
// initialised in the order written, so `folder` must come before `entry`, and `entry` before
// `start`.
class StartAtLoginFiles : public ::testing::Test {
protected:
    testing::ScratchDirectory folder;
    // The fixture creates neither `config` nor `autostart`, so a successful write also shows that
    // the switch makes the folders it needs.
    std::filesystem::path entry = folder.path() / "config" / "autostart" / "app.tessaly.player.desktop";
    StartAtLogin start { entry.string(), { "Tessaly", "app.tessaly.player", "/opt/Tessaly/tessaly" } };
};

TEST_F(StartAtLoginFiles, TickingWritesTheEntryAndUntickingRemovesIt)
{
    // The item is made before anything is written, so the ticks checked below prove that
    // `flip_entry` updates an item already handed out.
    auto item = start.make_menu_item();
    EXPECT_EQ(item->kind(), shell::MenuItemKind::Check);
    EXPECT_EQ(item->text(), "Start at Login");
    EXPECT_FALSE(item->is_checked());
    EXPECT_FALSE(start.is_enabled());

    start.flip_entry();
    EXPECT_TRUE(item->is_checked());
    EXPECT_EQ(
        read_file(entry), autostart_entry_text({ "Tessaly", "app.tessaly.player", "/opt/Tessaly/tessaly" }).value());
    // Nothing else is written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

    // The same call now takes the other direction, since the entry exists and is on.
    start.flip_entry();
    EXPECT_FALSE(item->is_checked());
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Removing what is not there is no failure.
    EXPECT_TRUE(start.set_enabled(false).ok());
}

TEST_F(StartAtLoginFiles, TheTickFollowsTheEntryOnDiskWhenReadAgain)
{
    // Enabled before the item is made, so the item has to take its first tick from the entry on
    // disk.
    ASSERT_TRUE(start.set_enabled(true).ok());
    auto item = start.make_menu_item();
    EXPECT_TRUE(item->is_checked());
    // The user removes the entry in the desktop's settings.
    std::filesystem::remove(entry);
    // The tick is the state last read, not a live view of the disk: it stays after the removal
    // until `refresh` looks again.
    EXPECT_TRUE(item->is_checked());
    start.refresh();
    EXPECT_FALSE(item->is_checked());
    // A choice now writes the entry again rather than removing what is gone.
    start.flip_entry();
    EXPECT_TRUE(item->is_checked());
    EXPECT_TRUE(std::filesystem::exists(entry));
}

TEST_F(StartAtLoginFiles, AnEntryTheDesktopTurnedOffIsUntickedAndTickingTurnsItOn)
{
    ASSERT_TRUE(start.set_enabled(true).ok());
    // What a session settings panel does to an entry it turns off.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    // Made after the line was appended, so the tick comes from the text: the file exists, yet it
    // counts as off.
    auto item = start.make_menu_item();
    EXPECT_FALSE(item->is_checked());
    start.flip_entry();
    EXPECT_TRUE(item->is_checked());
    // Turning the entry on replaces the whole file. If the new text were appended or merged, the
    // `Hidden=true` line would survive and this comparison would fail.
    EXPECT_EQ(
        read_file(entry), autostart_entry_text({ "Tessaly", "app.tessaly.player", "/opt/Tessaly/tessaly" }).value());
}

TEST_F(StartAtLoginFiles, AnEntryThatCannotBeWrittenLeavesTheItemUnticked)
{
    // A file where the autostart folder should be.
    std::filesystem::create_directories(entry.parent_path().parent_path());
    // The temporary stream is closed at the end of this statement, so the blocking file is
    // complete before the switch tries to create a folder of that name.
    std::ofstream(entry.parent_path()) << "not a folder";
    auto item = start.make_menu_item();
    // `set_enabled` reports the failure to its caller. After `flip_entry` the test looks at the
    // tick, which must show what is on disk and not what was asked for.
    EXPECT_FALSE(start.set_enabled(true).ok());
    start.flip_entry();
    EXPECT_FALSE(item->is_checked());

    // Without a path for the entry, enabling fails and the state reads as off.
    StartAtLogin nowhere { std::nullopt, { "Tessaly", "app.tessaly.player", "/opt/Tessaly/tessaly" } };
    EXPECT_FALSE(nowhere.set_enabled(true).ok());
    EXPECT_FALSE(nowhere.is_enabled());
}

TEST(MiniPlayerModel, ClockTexts)
{
    // Microseconds are cut down to whole seconds, so 999'999 is still 0:00 and 205.5 s gives 205 =
    // 3 * 60 + 25. Hours appear only when there are some, and then the minutes take two digits:
    // 3723 s is 1:02:03. A negative position counts as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "0:00" },
        { 999'999, "0:00" },
        { 7'000'000, "0:07" },
        { 205'500'000, "3:25" },
        { 3'723'000'000, "1:02:03" },
        { -5'000'000, "0:00" },
    };
    for (const auto& [microseconds, text] : cases)
        EXPECT_EQ(clock_text(microseconds), text) << microseconds;
}

// The report says "playing" even for the rows of a paused track, which shows that the Play or
// Pause label follows the dock state and not this text. An empty `duration` stands for a track of
// unknown length.
dock::NowPlaying playing(const char* title, const char* artist, std::optional<double> duration, double position)
{
    dock::NowPlaying now;
    now.metadata = dock::TrackInfo { title, artist, "", {} };
    now.playback_state = "playing";
    now.position = dock::PositionState { duration, position, 1 };
    return now;
}

TEST(MiniPlayerModel, ShowsTheTrackTheTimeAndTheDockMenusButtons)
{
    using Buttons = std::array<shell::MiniPlayerButtonContent, 3>;
    struct Case {
        const char* name;
        dock::DockPlaybackState state;
        dock::NowPlaying now;
        std::int64_t position_us;
        const char* title;
        const char* artist;
        const char* elapsed;
        const char* length;
        std::optional<double> progress;
        Buttons buttons;
    };
    // Elapsed time comes from `position_us`, not from the report: the paused row reports 50 s but
    // is given 200 s and shows 3:20. Progress is position over duration, 50 / 200 = 0.25. An
    // unknown or zero duration leaves both length and progress empty while the elapsed time stays.
    // An empty title falls back to the program's name and keeps the artist.
    const Case cases[] = {
        { "before any report", {}, {}, 0, "Tessaly", "", "", "", std::nullopt,
            { { { "Previous", false }, { "Play", true }, { "Next", false } } } },
        { "a playing track", { true, true, false, false }, playing("Blue in Green", "Miles Davis", 200.0, 50),
            50'000'000, "Blue in Green", "Miles Davis", "0:50", "3:20", 0.25,
            { { { "Previous", true }, { "Pause", true }, { "Next", true } } } },
        { "a paused track with its modes on", { true, false, true, true },
            playing("Blue in Green", "Miles Davis", 200.0, 50), 200'000'000, "Blue in Green", "Miles Davis", "3:20",
            "3:20", 1.0, { { { "Previous", true }, { "Play", true }, { "Next", true } } } },
        { "playing without a track", { false, true, false, false }, playing("Live", "Radio", std::nullopt, 10),
            75'000'000, "Live", "Radio", "1:15", "", std::nullopt,
            { { { "Previous", false }, { "Pause", true }, { "Next", false } } } },
        { "a title-less report", { true, false, false, false }, playing("", "Someone", 0.0, 0), 0, "Tessaly", "Someone",
            "0:00", "", std::nullopt, { { { "Previous", true }, { "Play", true }, { "Next", true } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = mini_player_content(c.state, c.now, c.position_us, "Tessaly");
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.artist, c.artist);
        EXPECT_EQ(content.elapsed, c.elapsed);
        EXPECT_EQ(content.length, c.length);
        EXPECT_EQ(content.progress, c.progress);
        EXPECT_EQ(content.buttons, c.buttons);
        EXPECT_FALSE(content.cover_file);
    }
}

TEST(MiniPlayerModel, EachButtonIsSensitiveAndActsExactlyAsItsDockMenuItem)
{
    // Sixteen rounds cover each combination of the four flags; 5, for example, gives true, false,
    // true, false.
    for (int bits = 0; bits < 16; ++bits) {
        dock::DockPlaybackState state { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 };
        SCOPED_TRACE(bits);
        auto buttons = mini_player_content(state, {}, 0, "Tessaly").buttons;
        // Of the four flags `has_track` alone may change sensitivity or action, so a round that
        // differs in the others expects the same. Play or pause stays available without a track.
        const std::pair<std::string_view, bool> expected[] = {
            { "previous", state.has_track },
            { "play_pause", true },
            { "next", state.has_track },
        };
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i].enabled, expected[i].second) << i;
            // An insensitive button must also yield no action, so a press that gets through anyway
            // does nothing.
            auto action = mini_player_action(state, i);
            if (expected[i].second)
                EXPECT_EQ(action, expected[i].first) << i;
            else
                EXPECT_FALSE(action) << i;
        }
        // Three is one past the last button, and an index out of range gives no action.
        EXPECT_FALSE(mini_player_action(state, 3));
    }
}

}
}
