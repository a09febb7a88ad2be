#include "app_fixture.h"
#include "web/main_window.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using shell::testing::TestPlatform;

class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<TestPlatform>();
        platform = owned.get();
        shell::Builder builder(std::move(owned));
        builder.on_window_event(web::handle_window_event);
        shell::Context context;
        for (const char* label : { "main", "about", "Main" }) {
            shell::WindowSettings window;
            window.label = label;
            context.windows.push_back(window);
        }
        running = std::make_unique<testing::RunningApp>(std::move(builder), *platform, context);
        ASSERT_TRUE(running->ready());
    }

    TestPlatform* platform = nullptr;
    std::unique_ptr<testing::RunningApp> running;
};

TEST_F(WindowEvents, AClosedMainWindowIsHiddenNotDestroyed)
{
    auto main = platform->window("main");
    running->on_main([&] { main->simulate_close_request(); });
    EXPECT_FALSE(main->destroyed());
    EXPECT_FALSE(main->visible());
    EXPECT_TRUE(running->handle().get_window("main"));
}

TEST_F(WindowEvents, EveryOtherWindowClosesIncludingLabelsThatDifferOnlyInCase)
{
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
    auto main = platform->window("main");
    running->on_main([&] {
        main->fail_requests("hide refused");
        main->simulate_close_request();
    });
    EXPECT_FALSE(main->destroyed());
    EXPECT_TRUE(main->visible());
}

TEST_F(WindowEvents, OtherEventsLeaveTheWindowAlone)
{
    auto main = platform->window("main");
    running->on_main([&] {
        main->simulate_move({ 10, 20 });
        main->simulate_resize({ 640, 480 });
    });
    EXPECT_TRUE(main->visible());
    EXPECT_FALSE(main->destroyed());
}

}
}
