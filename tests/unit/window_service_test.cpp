/*
 * Sends window and webview commands the way a page does and compares the JSON answers. SetUp
 * starts the program on a test platform with two monitors and two windows whose states differ, so
 * an answer given for the wrong window shows up. call() names the window whose page is asking, and
 * a `label` argument can direct the command to another one. Tests alter the platform inside
 * running->on_main and then ask again through call(). The last test needs no program and checks
 * how a theme is chosen from desktop settings.
 */
#include "service_call.h"
#include "shell/window.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using nlohmann::json;
using testing::rejected;
using testing::resolved;

// The two monitors meet at x = 0. The left one covers x from -1920 to -1 and y from 0 to 1079, the
// right one x from 0 to 2559 and y from 0 to 1439.
const shell::Monitor left_monitor { "left", { -1920, 0 }, { 1920, 1080 }, 1.0, std::nullopt };
const shell::Monitor right_monitor { "right", { 0, 0 }, { 2560, 1440 }, 2.0, std::nullopt };

// Builds a monitor as pages see it, with `scaleFactor` in camel case, and without the last member
// of shell::Monitor.
json monitor_json(const shell::Monitor& monitor)
{
    return { { "name", monitor.name }, { "position", { { "x", monitor.position.x }, { "y", monitor.position.y } } },
        { "size", { { "width", monitor.size.width }, { "height", monitor.size.height } } },
        { "scaleFactor", monitor.scale_factor } };
}

// Two windows that differ in every property a page can ask about: "main" as
// the program opens it, and a hidden tool window "side" with every window
// function turned off.
class WindowServiceTest : public testing::AppTest {
protected:
    void SetUp() override
    {
        // The platform is configured before start_app, so the program finds the monitors and the
        // scale factor in place when it opens its windows.
        auto& next = fresh_platform();
        // Window sizes in the context are logical while commands answer in physical pixels: 800 by
        // 600 becomes 1600 by 1200, and 300 by 200 becomes 600 by 400.
        next.scale_factor = 2.0;
        next.set_monitors({ left_monitor, right_monitor });
        // An index into the list above, so the right monitor is the primary one.
        next.set_primary_monitor(1);

        auto context = testing::windows_context({ "main", "side" });
        auto& main_window = context.windows[0];
        main_window.title = "Main";
        main_window.inner_size = { 800, 600 };
        auto& side = context.windows[1];
        side.title = "Side";
        side.inner_size = { 300, 200 };
        side.resizable = false;
        side.maximizable = false;
        side.minimizable = false;
        side.closable = false;
        side.decorations = false;
        side.visible = false;
        side.maximized = true;
        side.fullscreen = true;
        side.always_on_top = true;

        start_app(testing::plain_builder, testing::allowing_everything(context));
        ASSERT_TRUE(running->ready());
        // Position, minimised and enabled state are set on the running windows, after the start.
        running->on_main([&] {
            platform->window("main")->simulate_move({ 10, 20 });
            platform->window("side")->simulate_move({ -300, 5 });
            platform->window("side")->set_minimized(true);
            platform->window("side")->set_enabled(false);
        });
    }

    // A call from the main window's page.
    json call(const std::string& command, const json& args = json::object(), const std::string& from = "main")
    {
        // The arguments are passed on as JSON text, and `from` decides which window counts as the
        // caller.
        return testing::page_call(*running, *platform, from, command, args.dump());
    }
};

TEST_F(WindowServiceTest, QueriesAnswerForTheCallingWindowOrTheLabelledOne)
{
    struct Case {
        const char* operation;
        json main;
        json side;
    };
    // The `main` and `side` columns differ wherever a window has a value of its own; scale factor
    // and theme are the same for both. Inner and outer values agree because the test platform adds
    // no frame.
    const Case cases[] = {
        { "scale_factor", 2.0, 2.0 },
        { "inner_position", { { "x", 10 }, { "y", 20 } }, { { "x", -300 }, { "y", 5 } } },
        { "outer_position", { { "x", 10 }, { "y", 20 } }, { { "x", -300 }, { "y", 5 } } },
        { "inner_size", { { "width", 1600 }, { "height", 1200 } }, { { "width", 600 }, { "height", 400 } } },
        { "outer_size", { { "width", 1600 }, { "height", 1200 } }, { { "width", 600 }, { "height", 400 } } },
        { "is_fullscreen", false, true },
        { "is_minimized", false, true },
        { "is_maximized", false, true },
        { "is_focused", true, false },
        { "is_decorated", true, false },
        { "is_resizable", true, false },
        { "is_maximizable", true, false },
        { "is_minimizable", true, false },
        { "is_closable", true, false },
        { "is_visible", true, false },
        { "is_enabled", true, false },
        { "is_always_on_top", false, true },
        { "title", "Main", "Side" },
        { "theme", "light", "light" },
    };
    for (const auto& c : cases) {
        std::string command = std::string("plugin:window|") + c.operation;
        // Five ways to choose the window: main asks without a label, main names itself, main names
        // side, side asks without a label, and side sends a null label, which counts as none.
        EXPECT_EQ(call(command), resolved(c.main)) << c.operation;
        EXPECT_EQ(call(command, { { "label", "main" } }), resolved(c.main)) << c.operation;
        EXPECT_EQ(call(command, { { "label", "side" } }), resolved(c.side)) << c.operation;
        EXPECT_EQ(call(command, json::object(), "side"), resolved(c.side)) << c.operation << " from side";
        EXPECT_EQ(call(command, { { "label", nullptr } }, "side"), resolved(c.side)) << c.operation << " null label";
    }
}

TEST_F(WindowServiceTest, AnUnknownOrMalformedLabelIsRejectedBeforeTheOperationRuns)
{
    // The list mixes queries, changes and commands that concern no particular window, such as
    // cursor_position; the label is checked for all of them. set_title and monitor_from_point are
    // sent without their own arguments, so the label error must also come before the complaint
    // about those.
    const char* operations[] = { "title", "inner_size", "set_title", "toggle_maximize", "start_dragging",
        "monitor_from_point", "current_monitor", "cursor_position", "available_monitors" };
    for (const char* operation : operations) {
        std::string command = std::string("plugin:window|") + operation;
        EXPECT_EQ(call(command, { { "label", "nope" } }), rejected("window `nope` not found")) << operation;
        EXPECT_EQ(call(command, { { "label", 5 } }),
            rejected(std::string("invalid args `label` for command `") + operation
                + "`: invalid type: integer `5`, expected a string"))
            << operation;
    }
    // Labels are compared with regard to case.
    EXPECT_EQ(call("plugin:window|title", { { "label", "Main" } }), rejected("window `Main` not found"));
    // start_dragging was among the operations above, and a bad label must not fall back to the
    // calling window.
    EXPECT_EQ(platform->window("main")->drags_started(), 0);
}

TEST_F(WindowServiceTest, GetAllListsTheWindowsThatStillExist)
{
    EXPECT_EQ(call("plugin:window|get_all"), resolved({ "main", "side" }));
    // Once closed, the window leaves the list, and its label is refused like one that never
    // existed.
    running->on_main([&] { platform->window("side")->simulate_close_request(); });
    EXPECT_EQ(call("plugin:window|get_all"), resolved({ "main" }));
    EXPECT_EQ(call("plugin:window|title", { { "label", "side" } }), rejected("window `side` not found"));
}

TEST_F(WindowServiceTest, UnknownOperationsAreNotFound)
{
    // Names must match completely: an empty name and `get_all` with a trailing space are refused
    // too, and the message repeats the name unchanged.
    for (const char* operation : { "frobnicate", "set_size", "", "get_all " })
        EXPECT_EQ(call(std::string("plugin:window|") + operation),
            rejected(std::string("Command ") + operation + " not found"));
}

TEST_F(WindowServiceTest, SetTitleRenamesOnlyTheNamedWindow)
{
    // Without a label the title goes to the calling window. The call for side must then leave
    // main's title alone, and an empty string is a valid title.
    EXPECT_EQ(call("plugin:window|set_title", { { "value", "Now playing" } }), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|title"), resolved("Now playing"));
    EXPECT_EQ(call("plugin:window|set_title", { { "label", "side" }, { "value", "" } }), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|title", { { "label", "side" } }), resolved(""));
    EXPECT_EQ(call("plugin:window|title"), resolved("Now playing"));

    // A missing value and one of the wrong type are told apart in the message, and neither attempt
    // may change the title, as the last line confirms.
    EXPECT_EQ(call("plugin:window|set_title"),
        rejected("invalid args `value` for command `set_title`: command set_title missing required key value"));
    EXPECT_EQ(call("plugin:window|set_title", { { "value", 3 } }),
        rejected("invalid args `value` for command `set_title`: invalid type: integer `3`, expected a string"));
    EXPECT_EQ(call("plugin:window|title"), resolved("Now playing"));
}

TEST_F(WindowServiceTest, ToggleMaximizeMaximisesAndRestoresButNeverMaximisesAWindowThatIsNotMaximizable)
{
    EXPECT_EQ(call("plugin:window|toggle_maximize"), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|is_maximized"), resolved(true));
    EXPECT_EQ(call("plugin:window|toggle_maximize"), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|is_maximized"), resolved(false));

    // side starts out maximised although it is not maximizable. The first toggle restores it; the
    // second also resolves, but the window stays as it is instead of being maximised again.
    const json side = { { "label", "side" } };
    EXPECT_EQ(call("plugin:window|toggle_maximize", side), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|is_maximized", side), resolved(false));
    EXPECT_EQ(call("plugin:window|toggle_maximize", side), resolved(nullptr));
    EXPECT_EQ(call("plugin:window|is_maximized", side), resolved(false));
}

TEST_F(WindowServiceTest, StartDraggingHandsAVisibleWindowToThePointerAndRefusesAHiddenOne)
{
    EXPECT_EQ(call("plugin:window|start_dragging"), resolved(nullptr));
    EXPECT_EQ(platform->window("main")->drags_started(), 1);
    // The refusal has to come before the platform is asked, so side's drag counter remains at 0.
    EXPECT_EQ(call("plugin:window|start_dragging", { { "label", "side" } }),
        rejected("window `side` is hidden and cannot be dragged"));
    EXPECT_EQ(platform->window("side")->drags_started(), 0);
}

TEST_F(WindowServiceTest, AWindowTheBackendFailsForPassesTheErrorOn)
{
    running->on_main([&] { platform->window("main")->fail_requests("the window system went away"); });
    for (const char* operation : { "inner_size", "is_focused", "title", "theme", "current_monitor", "set_title",
             "toggle_maximize", "start_dragging" }) {
        // `value` is there for set_title, which would otherwise fail over its missing argument;
        // the other operations are not bothered by it.
        EXPECT_EQ(call(std::string("plugin:window|") + operation, { { "value", "x" } }),
            rejected("the window system went away"))
            << operation;
    }
}

TEST_F(WindowServiceTest, ThemeFollowsTheDesktop)
{
    // The theme belongs to the platform and not to a window, so one change shows in the answers
    // for both.
    running->on_main([&] { platform->theme = shell::Theme::Dark; });
    EXPECT_EQ(call("plugin:window|theme"), resolved("dark"));
    EXPECT_EQ(call("plugin:window|theme", { { "label", "side" } }), resolved("dark"));
}

TEST_F(WindowServiceTest, MonitorsAndThePrimaryOne)
{
    // Monitors are listed in the order in which the platform was given them.
    EXPECT_EQ(call("plugin:window|available_monitors"),
        resolved({ monitor_json(left_monitor), monitor_json(right_monitor) }));
    EXPECT_EQ(call("plugin:window|primary_monitor"), resolved(monitor_json(right_monitor)));

    // Having no primary monitor is a valid state even while monitors exist, and it is answered
    // with null. With no monitors at all the list is an empty array, while current_monitor gives
    // null.
    running->on_main([&] { platform->set_primary_monitor(std::nullopt); });
    EXPECT_EQ(call("plugin:window|primary_monitor"), resolved(nullptr));
    running->on_main([&] { platform->set_monitors({}); });
    EXPECT_EQ(call("plugin:window|available_monitors"), resolved(json::array()));
    EXPECT_EQ(call("plugin:window|current_monitor"), resolved(nullptr));
}

TEST_F(WindowServiceTest, MonitorFromPointFindsThePhysicalPixelThePointFallsIn)
{
    struct Case {
        double x;
        double y;
        json expected;
    };
    // The left and top edges belong to a monitor, the right and bottom ones do not: x = 2559.9 is
    // still in pixel 2559, but 2560 is outside. Fractions round down, since cutting -0.5 to 0
    // would pick the right monitor. At x = -5, y = 1080 lies below the shorter left monitor. The
    // values around 1e12 do not fit a 32-bit pixel coordinate and must give null, not wrap round
    // onto a monitor.
    const Case cases[] = {
        { -1, 0, monitor_json(left_monitor) },
        { -1920, 1079, monitor_json(left_monitor) },
        { 0, 0, monitor_json(right_monitor) },
        { 2559.9, 1439.9, monitor_json(right_monitor) },
        // -0.5 lies in the pixel left of 0, on the left monitor.
        { -0.5, 10, monitor_json(left_monitor) },
        { 2560, 0, nullptr },
        { 0, 1440, nullptr },
        { -1921, 0, nullptr },
        { -5, 1080, nullptr },
        { 1e12, 0, nullptr },
        { -1e12, -1e12, nullptr },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("plugin:window|monitor_from_point", { { "x", c.x }, { "y", c.y } }), resolved(c.expected))
            << c.x << "," << c.y;
    }
}

TEST_F(WindowServiceTest, MonitorFromPointNeedsNumbers)
{
    // A string is not converted, even if it reads as a number. In the second call the integer 1 is
    // accepted for `x`, so the complaint moves on to the missing `y`.
    EXPECT_EQ(call("plugin:window|monitor_from_point", { { "x", "1" }, { "y", 0 } }),
        rejected("invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64"));
    EXPECT_EQ(call("plugin:window|monitor_from_point", { { "x", 1 } }),
        rejected("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required "
                 "key y"));
}

// The visible area decides. At x = -900 the left monitor shows 900 by 1080 pixels, 972000 in all,
// and the right one 700 by 1200, or 840000, so left wins. At x = -700 it is 756000 against 1080000
// and right wins. A window that touches no monitor has no current one.
TEST_F(WindowServiceTest, CurrentMonitorIsTheOneShowingMostOfTheWindow)
{
    struct Case {
        shell::PhysicalPosition position;
        json expected;
    };
    // The main window is 1600 by 1200 physical pixels.
    const Case cases[] = {
        { { 10, 20 }, monitor_json(right_monitor) },
        { { -1800, 0 }, monitor_json(left_monitor) },
        { { -900, 0 }, monitor_json(left_monitor) },
        { { -700, 0 }, monitor_json(right_monitor) },
        { { 5000, 5000 }, nullptr },
    };
    // The cases share one window and move it from place to place, so the answer has to follow the
    // position at the time of the call.
    for (const auto& c : cases) {
        running->on_main([&] { platform->window("main")->simulate_move(c.position); });
        EXPECT_EQ(call("plugin:window|current_monitor"), resolved(c.expected)) << c.position.x;
    }
}

TEST_F(WindowServiceTest, CursorPositionIsThePointersInPhysicalPixels)
{
    EXPECT_EQ(call("plugin:window|cursor_position"), resolved({ { "x", 0 }, { "y", 0 } }));
    // The position comes back exactly as set, negative x included; the scale factor of 2 is not
    // applied to it.
    running->on_main([&] { platform->set_cursor_position({ -5, 700 }); });
    EXPECT_EQ(call("plugin:window|cursor_position"), resolved({ { "x", -5 }, { "y", 700 } }));
}

TEST_F(WindowServiceTest, WebViewsMirrorTheirWindows)
{
    // Webviews carry the label of their window, and their position and size equal the window's.
    EXPECT_EQ(call("plugin:webview|get_all"),
        resolved({ { { "label", "main" }, { "windowLabel", "main" } },
            { { "label", "side" }, { "windowLabel", "side" } } }));
    EXPECT_EQ(call("plugin:webview|position"), resolved({ { "x", 10 }, { "y", 20 } }));
    EXPECT_EQ(call("plugin:webview|size"), resolved({ { "width", 1600 }, { "height", 1200 } }));
    EXPECT_EQ(call("plugin:webview|position", { { "label", "side" } }), resolved({ { "x", -300 }, { "y", 5 } }));
    EXPECT_EQ(call("plugin:webview|size", json::object(), "side"), resolved({ { "width", 600 }, { "height", 400 } }));

    // Labels are resolved as for windows, but the message speaks of a webview.
    EXPECT_EQ(call("plugin:webview|size", { { "label", "nope" } }), rejected("webview `nope` not found"));
    EXPECT_EQ(call("plugin:webview|position", { { "label", false } }),
        rejected("invalid args `label` for command `position`: invalid type: boolean `false`, expected a string"));
    EXPECT_EQ(call("plugin:webview|toggle_devtools"), rejected("Command toggle_devtools not found"));
    // `title` exists for windows, but the webview commands have a list of their own and do not
    // fall back to it.
    EXPECT_EQ(call("plugin:webview|title"), rejected("Command title not found"));
}

TEST(Theme, ComesFromThePreferenceOrTheThemesDarkVariant)
{
    struct Case {
        bool prefers_dark;
        const char* name;
        shell::Theme expected;
    };
    // A dark preference wins whatever the theme is called. Otherwise the name must end in `dark`,
    // in either case, after a hyphen or a colon: `Arc-Dark` and `Adwaita:dark` qualify, while
    // `Adwaita-darker` goes on too long, `dark` has no separator and `Yaru_dark` has the wrong
    // one.
    const Case cases[] = {
        { false, "Adwaita", shell::Theme::Light },
        { true, "Adwaita", shell::Theme::Dark },
        { true, "", shell::Theme::Dark },
        { false, "", shell::Theme::Light },
        { false, "Adwaita-dark", shell::Theme::Dark },
        { false, "Arc-Dark", shell::Theme::Dark },
        { false, "Adwaita:dark", shell::Theme::Dark },
        { false, "Adwaita:light", shell::Theme::Light },
        { false, "Adwaita-darker", shell::Theme::Light },
        { false, "Darkness", shell::Theme::Light },
        { false, "dark", shell::Theme::Light },
        { false, "Yaru_dark", shell::Theme::Light },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::theme_from_settings(c.prefers_dark, c.name), c.expected) << c.name << " " << c.prefers_dark;
}

}
}
