/*
 * Checks that each way of returning to the running program brings its main window back. The ways
 * sit in one table of callbacks, and both tests run the whole table against a single program: one
 * with the window minimised, one with it hidden as well.
 */
#include "app/second_launch.h"
#include "offline_program.h"
#include "shell/media_player.h"
#include "shell/status_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

// Every way the program offers to get its main window back, as the desktop
// calls it on the main thread.
struct WayBack {
    std::string name;
    // Gets everything a way might need; each entry uses just its own part and leaves the other
    // parameters unnamed.
    std::function<void(shell::AppHandle, shell::testing::TestPlatform&, shell::testing::TestWindow& main)> use;
    // A launch that carries a link brings a minimised window back but shows no hidden one.
    bool shows_a_hidden_window = true;
};

const std::vector<WayBack>& ways_back()
{
    // The "Show Tessaly" entry of the panel icon's menu.
    constexpr std::size_t show_entry = 7;
    static const std::vector<WayBack> ways = {
        { "panel icon activated", [](auto, auto& platform, auto&) { platform.status_item()->activate(); } },
        { "Show Tessaly chosen", [](auto, auto& platform, auto&) { platform.status_item()->choose(show_entry); } },
        { "media controls Raise",
            [](auto, auto& platform, auto&) { platform.media_player()->command(shell::MediaPlayerCommand::Raise); } },
        { "second launch", [](auto app, auto&, auto&) { app::handle_second_launch(app, { "tessaly" }, "/"); } },
        { "second launch with a link",
            [](auto app, auto&, auto&) {
                // The first argument is the program's name, as in a real command line; the link
                // follows it.
                app::handle_second_launch(app, { "tessaly", "tessaly://track/1" }, "/");
            },
            false },
        { "notification clicked", [](auto, auto&, auto& main) { main.observer().notification_activated(main); } },
    };
    return ways;
}

class Reopen : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        start_program();
        ASSERT_TRUE(main_window_ready());
    }

    // Returns only when the effects can be checked, including work that the way back put off to a
    // later turn of the main loop.
    void use(const WayBack& way)
    {
        running->on_main([&] { way.use(*app, *platform, *main); });
        // What the way back posted runs before this.
        running->on_main([] {});
    }
};

TEST_F(Reopen, EveryWayBackUnminimisesTheMainWindowAndBringsItToTheFront)
{
    for (const auto& way : ways_back()) {
        SCOPED_TRACE(way.name);
        running->on_main([&] { (void)main->minimize(); });
        // Makes sure the window really is minimised; otherwise a way that does nothing would pass,
        // since the way before it left the window restored.
        ASSERT_TRUE(running->on_main([&] { return main->is_minimized().value(); }));
        use(way);
        running->on_main([&] {
            EXPECT_FALSE(main->is_minimized().value());
            EXPECT_TRUE(main->visible());
            EXPECT_TRUE(main->focused());
        });
    }
}

// A link ends the minimised state as well, but the window stays hidden and without focus, so the
// program does not appear unasked.
TEST_F(Reopen, EveryWayBackButALinkShowsAHiddenMinimisedMainWindow)
{
    for (const auto& way : ways_back()) {
        SCOPED_TRACE(way.name);
        running->on_main([&] {
            (void)main->minimize();
            (void)main->hide();
        });
        use(way);
        // The window is shown again after the checks, so the link's hidden window is not carried
        // into the next way.
        running->on_main([&] {
            EXPECT_FALSE(main->is_minimized().value());
            EXPECT_EQ(main->visible(), way.shows_a_hidden_window);
            EXPECT_EQ(main->focused(), way.shows_a_hidden_window);
            (void)main->show();
        });
    }
}

}
}
