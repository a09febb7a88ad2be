/*
 * Exercises saved window placement in three layers: the JSON encoding of window records, the
 * reading and replacing of the state file, and the store that applies records to windows and
 * writes them back when the app quits. The encoding and file tests call free functions directly,
 * while the store tests share a fixture that runs a whole app on a test platform with a scratch
 * folder. Such a test usually writes a state file first, calls start(), drives simulated window
 * events or page calls, and then compares the window, the store's records and the file. A file
 * must be in place before start() to influence the opening window, and windows are mostly touched
 * through on_main. quit() stops the app and returns what was saved.
 */
#include "app_fixture.h"
#include "scratch_directory.h"
#include "service_call.h"
#include "state/state_file.h"
#include "state/window_record.h"
#include "state/window_state_store.h"
#include "web/main_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tessaly {
namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::testing::TestPlatform;
using state::WindowRecord;
using state::WindowRecords;
using testing::ScratchDirectory;

// Returns an empty string when the file cannot be opened, so a caller that must tell a missing
// file from an empty one has to check separately.
std::string read_text(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk, which the exact comparisons with encoded
    // text depend on.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, so tests can seed a state file before the app has made its own
// folder.
void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // content is complete before the caller reads it or starts the app.
    std::ofstream(path, std::ios::binary) << text;
}

// Takes the members without their braces and wraps them as the record of the label main. Callers
// can therefore append further members to the text before passing it in.
std::string record_json(const std::string& members)
{
    return R"({"main": {)" + members + "}}";
}

// The members stand in the same order as the fields of WindowRecord's brace initialiser, so this
// text equals { 800, 600, 10, 20, 1, 2, false, true, true, false }. It ends without a comma, which
// lets tests append ", ..." to it.
constexpr const char* all_members = R"("width": 800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
    "maximized": false, "visible": true, "decorated": true, "fullscreen": false)";

// The map the fixture file holds.
WindowRecords two_windows()
{
    // The values differ between fields, and between the two records, so that swapped coordinates
    // or mixed-up labels would show. The about record also covers a negative x.
    return {
        { "about", WindowRecord { 700, 520, -40, 2200, 12, 34, false, false, true, false } },
        { "main", WindowRecord { 2400, 1600, 3840, 0, 100, 200, true, true, false, true } },
    };
}

TEST(WindowStateFile, TwoWindowsAreWrittenExactlyAsTheFixtureAndReadBack)
{
    auto fixture = read_text(std::filesystem::path(TESSALY_FIXTURES_DIR) / "window_state" / "two_windows.json");
    // A fixture that cannot be found reads as empty text; stopping here reports that instead of a
    // confusing encoding mismatch.
    ASSERT_FALSE(fixture.empty());
    // The comparison is byte for byte, so a change in key order, indentation or line ends fails
    // here even when the JSON means the same.
    EXPECT_EQ(state::encode_window_records(two_windows()), fixture);
    EXPECT_EQ(state::decode_window_records(fixture), two_windows());
}

TEST(WindowStateFile, AnEmptyMapIsTwoBraces)
{
    EXPECT_EQ(state::encode_window_records({}), "{}");
    // An empty object decodes to a present but empty map, which is a different result from the
    // nullopt given for broken text.
    EXPECT_EQ(state::decode_window_records("{}"), WindowRecords {});
}

TEST(WindowStateFile, LabelsAreWrittenAsJsonStrings)
{
    // The label holds double quotes, a backslash and a line feed. Each needs an escape in JSON,
    // and decoding must turn the escapes back into the same key.
    WindowRecords records { { "a \"quoted\"\\label\n", WindowRecord {} } };
    auto text = state::encode_window_records(records);
    EXPECT_NE(text.find(R"("a \"quoted\"\\label\n": {)"), std::string::npos) << text;
    EXPECT_EQ(state::decode_window_records(text), records);
}

TEST(WindowStateFile, AcceptedLayouts)
{
    // The record that all_members describes. The reordered, array and padded layouts below must
    // decode to this same value, and unknown keys must not disturb it.
    WindowRecord expected { 800, 600, 10, 20, 1, 2, false, true, true, false };
    struct Case {
        const char* name;
        std::string text;
        WindowRecord record;
    };
    // A record may be an object with its members in any order or an array in field order. The
    // extremes case holds the largest unsigned 32-bit width and both ends of the signed range. The
    // lowest value is spelled -2147483647 - 1 because 2147483648 on its own does not fit a 32-bit
    // int.
    const Case cases[] = {
        { "one line", record_json(all_members), expected },
        { "an extra key", record_json(std::string(all_members) + R"(, "zoom": 2, "note": {"x": [1]})"), expected },
        { "members in another order",
            R"({"main": {"fullscreen": false, "decorated": true, "visible": true, "maximized": false,
                "prev_y": 2, "prev_x": 1, "y": 20, "x": 10, "height": 600, "width": 800}})",
            expected },
        { "the array form", R"({"main": [800, 600, 10, 20, 1, 2, false, true, true, false]})", expected },
        { "the extremes of the ranges",
            R"({"main": [4294967295, 0, -2147483648, 2147483647, 0, 0, true, false, false, true]})",
            WindowRecord { 4294967295u, 0, -2147483647 - 1, 2147483647, 0, 0, true, false, false, true } },
        { "surrounding white space", "\n\t " + record_json(all_members) + " \n", expected },
    };
    for (const auto& each : cases) {
        auto decoded = state::decode_window_records(each.text);
        // Stops before the optional is dereferenced below, which would be undefined for an empty
        // one.
        ASSERT_TRUE(decoded) << each.name;
        EXPECT_EQ(*decoded, (WindowRecords { { "main", each.record } })) << each.name;
    }
}

TEST(WindowStateFile, ARecordWithAnyBadFieldSpoilsTheWholeFile)
{
    // A valid record placed ahead of the bad one. If decoding kept what it had read so far, the
    // result would hold about instead of being nullopt.
    std::string good = R"("about": )" + std::string("{") + all_members + "}, ";
    auto spoiled = [&](const std::string& main) { return "{" + good + R"("main": )" + main + "}"; };
    // Cuts one member out of all_members. For width it removes the text from the opening quote
    // through the following comma. For fullscreen, the last member, no comma follows, so it cuts
    // to the end and then drops the comma left dangling before it. Without that second step the
    // text would be rejected for bad JSON rather than for the missing member.
    auto without = [](const std::string& member) {
        std::string members = all_members;
        // Searching with the quotes included keeps a short name such as x from matching inside
        // prev_x.
        auto at = members.find("\"" + member + "\"");
        auto comma = members.find(',', at);
        members.erase(at, comma == std::string::npos ? std::string::npos : comma + 1 - at);
        if (comma == std::string::npos)
            members.erase(members.find_last_of(','));
        return "{" + members + "}";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // The range cases sit one step outside the limits: 4294967296 is one above the largest
    // unsigned 32-bit value, while 2147483648 and -2147483649 are one beyond the signed ends. Nine
    // and eleven values show that the array form needs exactly ten. The last four cases do not use
    // spoiled, because there the outer text itself is at fault.
    const Case cases[] = {
        { "a negative width", spoiled(R"({"width": -1, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false})") },
        { "no fullscreen", spoiled(without("fullscreen")) },
        { "no width", spoiled(without("width")) },
        { "a repeated member", spoiled("{" + std::string(all_members) + R"(, "x": 11})") },
        { "a width as text", spoiled(R"([ "800", 600, 10, 20, 1, 2, false, true, true, false])") },
        { "a fractional height", spoiled(R"([800, 600.5, 10, 20, 1, 2, false, true, true, false])") },
        { "a width beyond 32 bits", spoiled(R"([4294967296, 600, 10, 20, 1, 2, false, true, true, false])") },
        { "an x beyond 32 bits", spoiled(R"([800, 600, 2147483648, 20, 1, 2, false, true, true, false])") },
        { "a y below 32 bits", spoiled(R"([800, 600, 10, -2147483649, 1, 2, false, true, true, false])") },
        { "a boolean as a number", spoiled(R"([800, 600, 10, 20, 1, 2, 0, true, true, false])") },
        { "nine values", spoiled(R"([800, 600, 10, 20, 1, 2, false, true, true])") },
        { "eleven values", spoiled(R"([800, 600, 10, 20, 1, 2, false, true, true, false, false])") },
        { "a null record", spoiled("null") },
        { "a list of records", "[" + std::string("{") + all_members + "}]" },
        { "not JSON", "{\"main\": {" },
        { "text after the object", record_json(all_members) + " x" },
        { "nothing", "" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(state::decode_window_records(each.text), std::nullopt) << each.name;
}

TEST(WindowStateFile, ReadingAMissingOrBrokenFileGivesNothingAndLeavesItAlone)
{
    ScratchDirectory directory;
    auto path = directory.path() / ".window-state.json";
    // read_state_file returns an empty map both for a missing file and for one that does not
    // decode, so its callers cannot tell the two apart.
    EXPECT_TRUE(state::read_state_file(path.string()).empty());
    write_text(path, "{ not json");
    EXPECT_TRUE(state::read_state_file(path.string()).empty());
    EXPECT_EQ(read_text(path), "{ not json");
    // Bigger than one read buffer.
    WindowRecords many;
    // The index goes into prev_y, so each record differs and a lost or repeated piece of the file
    // would show up in the comparison.
    for (int i = 0; i < 100; ++i)
        many.emplace("window-" + std::to_string(i), WindowRecord { 1, 2, 3, 4, 5, i, false, true, true, false });
    write_text(path, state::encode_window_records(many));
    EXPECT_EQ(state::read_state_file(path.string()), many);
}

TEST(WindowStateFile, WritingCreatesTheFoldersAndReplacesTheWholeFile)
{
    ScratchDirectory directory;
    auto path = directory.path() / "config" / "app.tessaly.player" / ".window-state.json";
    // The config and app folders do not exist yet, so this call has to create both levels.
    ASSERT_TRUE(state::write_state_file(path.string(), "a long first content").ok());
    EXPECT_EQ(read_text(path), "a long first content");
    // A temporary file left by a process killed while writing is no obstacle.
    write_text(path.string() + ".tmp", "half");
    // The new content is much shorter than the old, so overwriting in place without truncating
    // would leave a tail of the first text behind the braces.
    ASSERT_TRUE(state::write_state_file(path.string(), "{}").ok());
    EXPECT_EQ(read_text(path), "{}");
    // The temporary file must be gone after a successful write, including the stale one planted
    // above.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(WindowStateFile, AFailedWriteKeepsTheOldFile)
{
    ScratchDirectory directory;
    auto path = directory.path() / ".window-state.json";
    write_text(path, "old");
    // The temporary file cannot be created where a folder has its name.
    std::filesystem::create_directory(path.string() + ".tmp");
    auto written = state::write_state_file(path.string(), "new");
    ASSERT_FALSE(written.ok());
    // The message has to name the temporary path, since that is the file that could not be
    // created.
    EXPECT_NE(written.error().message().find(".window-state.json.tmp"), std::string::npos) << written.error().message();
    EXPECT_EQ(read_text(path), "old");

    // Here the parent of the state file is itself a regular file, so the write already fails at
    // the folder and never has a place for its content.
    auto blocked = directory.path() / "file" / ".window-state.json";
    write_text(directory.path() / "file", "a file, not a folder");
    EXPECT_FALSE(state::write_state_file(blocked.string(), "new").ok());
}

// The store on the display-free shell, with its file in a folder of its own.
class WindowStateStore : public ::testing::Test {
protected:
    // Must match the directory that the lookup in start() hands to the store; otherwise seeded
    // files would not be found and saved ones would not be read back.
    std::filesystem::path file() const { return folder.path() / "app.tessaly.player" / ".window-state.json"; }

    // Builds and runs an app around a fresh platform and store. The defaults give one main window
    // on a single 1920x1080 monitor without a work area, at scale 1. Files and home_unknown should
    // be set before the call, as the opening windows already depend on them.
    void start(std::vector<shell::WindowSettings> windows = { main_settings() }, double scale = 1.0,
        std::vector<shell::Monitor> monitors = { { "left", { 0, 0 }, { 1920, 1080 }, 1.0, std::nullopt } })
    {
        auto owned = std::make_unique<TestPlatform>();
        // Ownership moves into the builder and then into the running app, so this plain pointer is
        // usable only while that app exists. The same goes for store below.
        platform = owned.get();
        platform->scale_factor = scale;
        platform->set_monitors(std::move(monitors));
        shell::Builder builder(std::move(owned));
        auto directory = (folder.path() / "app.tessaly.player").string();
        // Reads home_unknown when it is called rather than when it is made, and keeps its own copy
        // of the directory. It captures this, so the fixture must outlive the app.
        auto lookup = [this, directory](const shell::AppHandle&) -> shell::Result<std::string> {
            if (home_unknown)
                return shell::Error("unknown path: the home folder is unknown");
            return directory;
        };
        auto owned_store = std::make_unique<state::WindowStateStore>(state::program_state_flags, lookup);
        store = owned_store.get();
        builder.service(std::move(owned_store));
        builder.on_window_event(web::handle_window_event);
        shell::Context context;
        context.windows = std::move(windows);
        // The assignment destroys a previous app only after the new one has been constructed, so
        // tests that start several times stop or reset the old one first.
        running = std::make_unique<testing::RunningApp>(
            std::move(builder), *platform, testing::allowing_everything(context));
        ASSERT_TRUE(running->ready());
    }

    // The configured size is logical: 1200x800 opens as 2400x1600 physical pixels at scale 2.
    // Tests that see 1200x800 at scale 1 take it as proof that no saved size was applied.
    static shell::WindowSettings main_settings()
    {
        shell::WindowSettings window;
        window.label = "main";
        window.inner_size = { 1200, 800 };
        return window;
    }

    // Quits, which saves, and reads back what the file holds.
    WindowRecords quit()
    {
        // The stop must finish before the file is read, because the save happens as part of it.
        // EXPECT is used because the fatal ASSERT macros cannot appear in a function that returns
        // a value.
        EXPECT_TRUE(running->stop().ok());
        auto text = read_text(file());
        auto records = state::decode_window_records(text);
        EXPECT_TRUE(records) << text;
        // Falls back to an empty map after a failed decode, so the calling test goes on to fail
        // its own checks instead of throwing.
        return records.value_or(WindowRecords {});
    }

    std::shared_ptr<shell::testing::TestWindow> main() const { return platform->window("main"); }
    // Asks the window on the main thread and waits for the answer. The other window getters below
    // work the same way, and value() turns a failed query into a test failure.
    PhysicalPosition position(const std::string& label = "main")
    {
        return running->on_main([&] { return platform->window(label)->outer_position().value(); });
    }
    PhysicalSize size(const std::string& label = "main")
    {
        return running->on_main([&] { return platform->window(label)->inner_size().value(); });
    }
    bool maximized()
    {
        return running->on_main([&] { return main()->is_maximized().value(); });
    }
    bool fullscreen()
    {
        return running->on_main([&] { return main()->is_fullscreen().value(); });
    }

    // Declared first and therefore destroyed last, after running has taken the app down, so the
    // app never outlives its folder.
    ScratchDirectory folder;
    bool home_unknown = false;
    TestPlatform* platform = nullptr;
    state::WindowStateStore* store = nullptr;
    std::unique_ptr<testing::RunningApp> running;
};

TEST_F(WindowStateStore, FirstStartOpensAsConfiguredAndQuittingRecordsPhysicalPixels)
{
    // Scale 2 separates logical from physical pixels, which would be indistinguishable at scale 1.
    start({ main_settings() }, 2.0);
    EXPECT_EQ(size(), (PhysicalSize { 2400, 1600 }));
    EXPECT_EQ(position(), (PhysicalPosition { 0, 0 }));
    // Starting alone writes nothing; the file first appears with a save.
    EXPECT_FALSE(std::filesystem::exists(file()));

    // The sizes given here are physical already and must be saved unscaled. The move leaves 0,0
    // behind, which becomes prev_x and prev_y.
    running->on_main([&] {
        main()->simulate_move({ 300, 140 });
        main()->simulate_resize({ 1800, 1300 });
    });
    auto records = quit();
    // Indexing the map with a missing label would insert a blank record, so its presence is
    // checked first.
    ASSERT_TRUE(records.count("main"));
    const auto& saved = records["main"];
    EXPECT_EQ((PhysicalSize { saved.width, saved.height }), (PhysicalSize { 1800, 1300 }));
    EXPECT_EQ((PhysicalPosition { saved.x, saved.y }), (PhysicalPosition { 300, 140 }));
    EXPECT_EQ((PhysicalPosition { saved.prev_x, saved.prev_y }), (PhysicalPosition { 0, 0 }));
    EXPECT_FALSE(saved.maximized);
    EXPECT_TRUE(saved.visible);
    EXPECT_TRUE(saved.decorated);
    EXPECT_FALSE(saved.fullscreen);
    // Encoding the decoded records again must give the same bytes, so the store writes the same
    // format as the encoder.
    EXPECT_EQ(read_text(file()), state::encode_window_records(records));
}

TEST_F(WindowStateStore, ASavedWindowComesBackWhereItWas)
{
    write_text(file(), record_json(all_members));
    start();
    // A window that was not maximised returns to x and y, here 10,20, and not to the previous
    // place 1,2.
    EXPECT_EQ(position(), (PhysicalPosition { 10, 20 }));
    EXPECT_EQ(size(), (PhysicalSize { 800, 600 }));
    EXPECT_FALSE(maximized());
}

TEST(WorkArea, TheInnerSizeLeavesRoomForWhatTheWindowHasAroundItsPage)
{
    // Only the size of the area counts, not its origin. With a frame 8 wide and 56 high in total,
    // 1920x1048 leaves 1912x992. Without a work area the monitor's own size is used, so 768 less
    // 30 gives 738. When the surroundings exceed the screen, the result stops at 1x1 instead of
    // passing through zero.
    const shell::Monitor panel_at_top { "m", { 0, 0 }, { 1920, 1080 }, 1.0,
        shell::PhysicalRect { { 0, 32 }, { 1920, 1048 } } };
    const shell::Monitor no_work_area { "m", { 100, 0 }, { 1366, 768 }, 1.0, std::nullopt };
    struct Case {
        const char* what;
        shell::Monitor monitor;
        PhysicalSize chrome;
        PhysicalSize room;
    } cases[] = {
        { "nothing around the page", panel_at_top, { 0, 0 }, { 1920, 1048 } },
        { "a frame and a menu bar", panel_at_top, { 8, 30 + 26 }, { 1912, 992 } },
        { "the whole monitor without a work area", no_work_area, { 0, 30 }, { 1366, 738 } },
        { "more around the page than the screen holds", no_work_area, { 2000, 800 }, { 1, 1 } },
    };
    for (const auto& item : cases)
        EXPECT_EQ(shell::work_area_inner_size(item.monitor, item.chrome), item.room) << item.what;
}

// Width and height are limited separately, so 3600x2000 on a 1366x740 work area becomes exactly
// 1366x740 and does not keep its proportions. The minimum is scaled before it is limited: 360x640
// at scale 2 is 720x1280, and a work area 940 high makes it 720x940. A minimum left at 1280 would
// exceed the size the window is given.
TEST_F(WindowStateStore, ASizeFromALargerOrDenserScreenComesBackWithinTheWorkAreaAndSoDoesTheMinimum)
{
    auto settings = main_settings();
    settings.min_inner_size = shell::LogicalSize { 360, 640 };
    auto monitor = [](PhysicalSize size, double scale, shell::PhysicalRect work) {
        return shell::Monitor { "screen", { 0, 0 }, size, scale, work };
    };
    struct Case {
        const char* what;
        shell::Monitor monitor;
        WindowRecord saved;
        PhysicalSize size;
        PhysicalSize minimum;
    } cases[] = {
        { "a size that fits stays", monitor({ 1920, 1080 }, 1, { { 0, 0 }, { 1920, 1040 } }),
            { 800, 700, 10, 20, 10, 20, false, true, true, false }, { 800, 700 }, { 360, 640 } },
        { "from a 4K screen at scale 2 to a laptop at scale 1", monitor({ 1366, 768 }, 1, { { 0, 0 }, { 1366, 740 } }),
            { 3600, 2000, 100, 100, 100, 100, false, true, true, false }, { 1366, 740 }, { 360, 640 } },
        { "a panel at the left takes its width", monitor({ 1920, 1080 }, 1, { { 64, 0 }, { 1856, 1080 } }),
            { 1920, 1080, 0, 0, 0, 0, false, true, true, false }, { 1856, 1080 }, { 360, 640 } },
        { "to a screen 500 logical pixels high at scale 2", monitor({ 2000, 1000 }, 2, { { 0, 0 }, { 2000, 940 } }),
            { 2400, 1600, 0, 0, 0, 0, false, true, true, false }, { 2000, 940 }, { 720, 940 } },
        { "from a monitor that is gone, within the one the window is on",
            monitor({ 1280, 720 }, 1, { { 0, 0 }, { 1280, 690 } }),
            { 2560, 1440, 5000, 0, 5000, 0, false, true, true, false }, { 1280, 690 }, { 360, 640 } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        write_text(file(), state::encode_window_records({ { "main", item.saved } }));
        // The platform's scale is taken from the case's monitor, so the window and the screen it
        // opens on agree.
        start({ settings }, item.monitor.scale_factor, { item.monitor });
        EXPECT_EQ(size(), item.size);
        EXPECT_EQ(running->on_main([&] { return main()->min_inner_size(); }), item.minimum);
        // Stopping saves to the same file the next case seeds, so it has to happen before the loop
        // comes round again.
        EXPECT_TRUE(running->stop().ok());
    }
}

TEST_F(WindowStateStore, ABadRecordIsIgnoredWithTheWholeFileAndRewrittenAtQuit)
{
    // The about record is valid and only the main one has a negative width, which is enough to
    // reject both.
    auto broken = R"({"about": {"width": 700, "height": 500, "x": 5, "y": 5, "prev_x": 0, "prev_y": 0,
        "maximized": false, "visible": true, "decorated": true, "fullscreen": false},
        "main": {"width": -800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
        "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})";
    write_text(file(), broken);
    start();
    EXPECT_EQ(position(), (PhysicalPosition { 0, 0 }));
    EXPECT_EQ(size(), (PhysicalSize { 1200, 800 }));
    // Ignoring the file must not alter it; it is replaced only by the save at quit.
    EXPECT_EQ(read_text(file()), broken);
    auto records = quit();
    // One record remains because about came only from the rejected file and no such window was
    // opened. The width is the configured 1200, not a trace of the broken record.
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records["main"].width, 1200u);
}

TEST_F(WindowStateStore, AMaximisedWindowGoesBackToItsPreviousPlaceWithItsSizeAndIsMaximised)
{
    write_text(file(), R"({"main": {"width": 1000, "height": 700, "x": 0, "y": 0, "prev_x": 150, "prev_y": 90,
        "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})");
    start();
    // For a maximised record x and y describe the maximised window, here 0,0, so the place comes
    // from prev_x and prev_y. That gives the window a normal position to return to when it is no
    // longer maximised.
    EXPECT_EQ(position(), (PhysicalPosition { 150, 90 }));
    EXPECT_EQ(size(), (PhysicalSize { 1000, 700 }));
    EXPECT_TRUE(maximized());
    EXPECT_FALSE(fullscreen());

    // While maximised, neither the size nor the place is overwritten at quit.
    running->on_main([&] { main()->simulate_resize({ 1920, 1080 }); });
    auto saved = quit()["main"];
    EXPECT_TRUE(saved.maximized);
    EXPECT_EQ((PhysicalSize { saved.width, saved.height }), (PhysicalSize { 1000, 700 }));
    EXPECT_EQ((PhysicalPosition { saved.prev_x, saved.prev_y }), (PhysicalPosition { 150, 90 }));
}

TEST_F(WindowStateStore, APlaceIsRestoredOnlyWhenACornerIsOnAConnectedMonitor)
{
    struct Case {
        const char* name;
        std::int32_t x;
        std::int32_t y;
        bool restored;
    };
    // Monitors: 1920x1080 at the origin and 1280x1024 to its right. Windows 800x600.
    const Case cases[] = {
        { "inside the first", 100, 100, true },
        { "on the second", 2000, 50, true },
        { "only the bottom-right corner on it", -799, -599, true },
        { "only the top-right corner on it", -799, 1079, true },
        { "right of both", 3200, 0, false },
        { "its right edge on the left edge", -800, 0, true },
        { "just left of the first", -801, 0, false },
        { "below both", 100, 1080, false },
        { "in the gap below the second", 2000, 1024, false },
        { "a monitor that is gone", -3000, -2000, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        WindowRecords records { { "main",
            WindowRecord { 800, 600, each.x, each.y, each.x, each.y, false, true, true, true } } };
        write_text(file(), state::encode_window_records(records));
        start({ main_settings() }, 1.0,
            { { "left", { 0, 0 }, { 1920, 1080 }, 1.0, std::nullopt },
                { "right", { 1920, 0 }, { 1280, 1024 }, 1.0, std::nullopt } });
        EXPECT_EQ(position(), (each.restored ? PhysicalPosition { each.x, each.y } : PhysicalPosition { 0, 0 }));
        // Size and full screen come back either way.
        EXPECT_EQ(size(), (PhysicalSize { 800, 600 }));
        // The records here are saved as full screen so that rejecting the place can be told apart
        // from rejecting the whole record.
        EXPECT_TRUE(fullscreen());
        // Takes the app down before the next case writes its file and starts another.
        running.reset();
    }
}

TEST_F(WindowStateStore, TheDefaultRecordCountsAsNothingSaved)
{
    // A saved record equal to the default is treated as if the label were absent. The window keeps
    // its configured size, and the store's record is filled from the window instead of staying at
    // the default.
    write_text(file(), state::encode_window_records({ { "main", state::default_window_record } }));
    start();
    EXPECT_EQ(size(), (PhysicalSize { 1200, 800 }));
    auto records = store->records();
    EXPECT_EQ(records["main"].width, 1200u);
    EXPECT_EQ(records["main"].height, 800u);
}

TEST_F(WindowStateStore, VisibilityIsNeverRestoredAndCarriedAlongAsItWas)
{
    write_text(file(), R"({"main": {"width": 800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
        "maximized": false, "visible": false, "decorated": false, "fullscreen": false}})");
    start();
    // The record says hidden, yet the window opens visible, so a saved state cannot start the app
    // with nothing on screen. Decoration from the same record is applied.
    EXPECT_TRUE(running->on_main([&] { return main()->visible(); }));
    EXPECT_FALSE(running->on_main([&] { return main()->is_decorated().value(); }));
    auto saved = quit()["main"];
    // The window was visible at quit, so this false can only be the loaded value carried through
    // and not a fresh reading.
    EXPECT_FALSE(saved.visible);
    EXPECT_FALSE(saved.decorated);
}

TEST_F(WindowStateStore, ClosingTheMainWindowRecordsItAndQuittingAfterwardsWritesIt)
{
    start();
    running->on_main([&] {
        // Moved without an event reaching the store, so only the close request can see it.
        (void)main()->set_outer_position({ 640, 360 });
        (void)main()->set_inner_size({ 900, 700 });
        main()->simulate_close_request();
    });
    // Closing the main window hides it here, and the app keeps running until quit() below.
    EXPECT_FALSE(running->on_main([&] { return main()->visible(); }));
    // The close request already brings the store's record up to date in memory; the file is
    // written at quit.
    auto recorded = store->records()["main"];
    EXPECT_EQ((PhysicalPosition { recorded.x, recorded.y }), (PhysicalPosition { 640, 360 }));
    EXPECT_EQ((PhysicalSize { recorded.width, recorded.height }), (PhysicalSize { 900, 700 }));
    auto saved = quit()["main"];
    EXPECT_EQ((PhysicalPosition { saved.x, saved.y }), (PhysicalPosition { 640, 360 }));
    EXPECT_EQ((PhysicalSize { saved.width, saved.height }), (PhysicalSize { 900, 700 }));
}

TEST_F(WindowStateStore, AClosedAboutWindowKeepsItsRecordInTheFile)
{
    start();
    // Windows are created on the main thread. The ASSERT inside returns only from this lambda, not
    // from the test.
    running->on_main([&] {
        shell::WindowSettings about;
        about.label = "about";
        about.inner_size = { 400, 300 };
        ASSERT_TRUE(running->handle().create_window(about).ok());
        platform->window("about")->simulate_move({ 50, 60 });
        platform->window("about")->simulate_close_request();
    });
    // Unlike main, the about window is really destroyed, so at quit its record can come only from
    // what the store kept.
    EXPECT_TRUE(platform->window("about")->destroyed());
    auto records = quit();
    ASSERT_TRUE(records.count("about"));
    EXPECT_EQ((PhysicalPosition { records["about"].x, records["about"].y }), (PhysicalPosition { 50, 60 }));
    EXPECT_EQ(records["about"].width, 400u);
}

TEST_F(WindowStateStore, MovesAndResizesAreRecordedOnlyWhileTheWindowIsNormal)
{
    start();
    running->on_main([&] {
        main()->simulate_move({ 10, 10 });
        main()->simulate_move({ 20, 30 });
        // The late report of a place the record already has is no move.
        main()->simulate_move({ 20, 30 });
        main()->simulate_resize({ 1000, 600 });
    });
    auto record = store->records()["main"];
    // The moves went from 10,10 to 20,30. Had the repeated report counted as a move, the previous
    // place would have become 20,30 as well.
    EXPECT_EQ((PhysicalPosition { record.prev_x, record.prev_y }), (PhysicalPosition { 10, 10 }));
    EXPECT_EQ((PhysicalPosition { record.x, record.y }), (PhysicalPosition { 20, 30 }));

    running->on_main([&] {
        // A minimised window reports a far-off place and an empty size. Neither may enter the
        // record, or the window would later be restored out of sight.
        main()->set_minimized(true);
        main()->simulate_move({ -32000, -32000 });
        main()->simulate_resize({ 0, 0 });
        main()->set_minimized(false);
        (void)main()->set_maximized(true);
        main()->simulate_resize({ 1920, 1080 });
        // A move while maximised is recorded.
        main()->simulate_move({ 0, 0 });
    });
    record = store->records()["main"];
    // The size still dates from before minimising, as both later resizes were ignored. The
    // previous place is 20,30 and not -32000,-32000, which shows that the minimised move was
    // skipped while the maximised one was recorded.
    EXPECT_EQ((PhysicalSize { record.width, record.height }), (PhysicalSize { 1000, 600 }));
    EXPECT_EQ((PhysicalPosition { record.prev_x, record.prev_y }), (PhysicalPosition { 20, 30 }));
    EXPECT_EQ((PhysicalPosition { record.x, record.y }), (PhysicalPosition { 0, 0 }));
}

TEST_F(WindowStateStore, APageCanSaveRestoreAndReadTheFileName)
{
    start();
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:window-state|filename"),
        testing::resolved(".window-state.json"));

    running->on_main([&] { main()->simulate_move({ 70, 80 }); });
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:window-state|save"), testing::resolved(nullptr));
    // Read from the file rather than from the store, since the page's save has to reach the disk
    // without a quit.
    EXPECT_EQ(state::read_state_file(file().string())["main"].x, 70);

    // Only the size: the place stays as the page left it.
    running->on_main([&] {
        (void)main()->set_outer_position({ 5, 5 });
        (void)main()->set_inner_size({ 10, 10 });
    });
    // The restore takes the size from the record, 1200x800, and flags 1 leaves out the place, so
    // 70,80 is not applied.
    EXPECT_EQ(testing::page_call(
                  *running, *platform, "main", "plugin:window-state|restore", R"({"label": "main", "flags": 1})"),
        testing::resolved(nullptr));
    EXPECT_EQ(size(), (PhysicalSize { 1200, 800 }));
    EXPECT_EQ(position(), (PhysicalPosition { 5, 5 }));

    // Saving with no flags brings nothing up to date but still writes.
    running->on_main([&] { (void)main()->set_outer_position({ 400, 400 }); });
    // Zero is a valid value and differs from leaving the flags out: the window now stands at 400,
    // but the record keeps x at 70.
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:window-state|save", R"({"flags": 0})"),
        testing::resolved(nullptr));
    EXPECT_EQ(state::read_state_file(file().string())["main"].x, 70);
}

TEST_F(WindowStateStore, APageSaveAndTheWindowsEventsDoNotWaitForEachOther)
{
    start();
    // Shared with the reply callback, so the promise still exists if the answer comes after the
    // test has given up waiting.
    auto reply = std::make_shared<std::promise<std::string>>();
    auto envelope = reply->get_future();
    running->on_main([&] {
        main()->simulate_page_call("plugin:window-state|save", "{}", "http://localhost:3000/",
            [reply](std::string text) { reply->set_value(std::move(text)); });
    });
    // The save runs on a task that asks the main thread about the window,
    // while the main thread records one move after another.
    for (std::int32_t i = 1; i <= 500; ++i)
        platform->post([this, i] { main()->simulate_move({ i, i }); });
    // The time limit turns a deadlock into a failed test. Stopping here matters because get()
    // below would otherwise block without end.
    ASSERT_EQ(envelope.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_EQ(nlohmann::json::parse(envelope.get()), testing::resolved(nullptr));
    EXPECT_EQ(store->records()["main"].x, 500);
}

TEST_F(WindowStateStore, PageCallsWithBadFlagsOrAnUnknownWindowAreRejected)
{
    start();
    struct Case {
        const char* operation;
        const char* args;
        const char* error;
    };
    // Unknown bits reject the whole value instead of being masked off: 255 is reported in full
    // although it also contains the accepted bit 1. A negative number fails earlier, as a wrong
    // type, and so has a different message.
    const Case cases[] = {
        { "save", R"({"flags": 64})", "Invalid state flags bits: 64" },
        { "save", R"({"flags": 255})", "Invalid state flags bits: 255" },
        { "restore", R"({"label": "main", "flags": 64})", "Invalid state flags bits: 64" },
        { "restore", R"({"label": "nowhere"})", "Couldn't find window with label: nowhere" },
        { "restore", R"({})",
            "invalid args `label` for command `restore`: command restore missing required key label" },
        { "save", R"({"flags": -1})",
            "invalid args `flags` for command `save`: invalid type: integer `-1`, expected u64" },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(testing::page_call(
                      *running, *platform, "main", std::string("plugin:window-state|") + each.operation, each.args),
            testing::rejected(each.error))
            << each.operation << " " << each.args;
    }
    // None of the rejected saves may have touched the disk.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(WindowStateStore, WithoutAHomeFolderNothingIsRestoredAndSavesFail)
{
    write_text(file(), record_json(all_members));
    // Set before start(), so the lookup fails from the outset. The file seeded above is in the
    // usual place and valid, which shows that the configured size comes from the failed lookup and
    // not from a missing file.
    home_unknown = true;
    start();
    EXPECT_EQ(size(), (PhysicalSize { 1200, 800 }));
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:window-state|save"),
        testing::rejected("unknown path: the home folder is unknown"));
    // The quit's save fails quietly and leaves the file as it was.
    EXPECT_TRUE(running->stop().ok());
    EXPECT_EQ(read_text(file()), record_json(all_members));
}

TEST_F(WindowStateStore, AWindowQueryThatFailsEndsTheSaveBeforeAnythingIsWritten)
{
    start();
    // Makes the window's queries fail while the folder is fine. The window's own message has to
    // reach the page, and no partly updated file may be left behind.
    running->on_main([&] { main()->fail_requests("the window is gone"); });
    EXPECT_EQ(testing::page_call(*running, *platform, "main", "plugin:window-state|save"),
        testing::rejected("the window is gone"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}
}
