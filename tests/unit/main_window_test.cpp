/*
 * Runs an application with web::handle_window_event installed and checks what simulated events do
 * to its windows. Events are raised on the main thread through on_main, and the test then reads
 * the state of the windows.
 */
#include "app_fixture.h"
#include "web/main_window.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class WindowEvents : public testing::AppTest {
protected:
    void SetUp() override
    {
        start_app(
            [](std::unique_ptr<shell::Platform> owned) {
                shell::Builder builder(std::move(owned));
                builder.on_window_event(web::handle_window_event);
                return builder;
            },
            testing::windows_context({ "main", "about", "Main" }));
        ASSERT_TRUE(main_window_ready());
    }
};

TEST_F(WindowEvents, AClosedMainWindowIsHiddenNotDestroyed)
{
    running->on_main([&] { main->simulate_close_request(); });
    EXPECT_FALSE(main->destroyed());
    EXPECT_FALSE(main->visible());
    // The application must still know the window by its label, not merely keep it alive.
    EXPECT_TRUE(running->handle().get_window("main"));
}

TEST_F(WindowEvents, EveryOtherWindowClosesIncludingLabelsThatDifferOnlyInCase)
{
    // "Main" is there to show that the label is compared exactly, case included.
    for (const char* label : { "about", "Main" }) {
        auto window = platform->window(label);
        running->on_main([&] { window->simulate_close_request(); });
        EXPECT_TRUE(window->destroyed()) << label;
        EXPECT_FALSE(running->handle().get_window(label)) << label;
    }
    EXPECT_FALSE(platform->window("main")->destroyed());
}

TEST_F(WindowEvents, AFailedHideIsIgnoredAndTheCloseStaysPrevented)
{
    running->on_main([&] {
        // With requests failing the window stays visible, so its survival shows that preventing
        // the close does not depend on the hide succeeding.
        main->fail_requests("hide refused");
        main->simulate_close_request();
    });
    EXPECT_FALSE(main->destroyed());
    EXPECT_TRUE(main->visible());
}

TEST_F(WindowEvents, OtherEventsLeaveTheWindowAlone)
{
    running->on_main([&] {
        main->simulate_move({ 10, 20 });
        main->simulate_resize({ 640, 480 });
    });
    EXPECT_TRUE(main->visible());
    EXPECT_FALSE(main->destroyed());
}

}
}
