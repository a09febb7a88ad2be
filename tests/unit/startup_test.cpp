/*
 * Checks what the program has set up once it starts, and how its context is built beforehand. The
 * Startup tests launch the program on a test platform, wait for ready() before they look at
 * windows, and end with stop(), or with finish() where start-up itself fails. The ContextThread
 * tests call create_context() directly with their own build function and need no running program.
 */
#include "app/context.h"
#include "app/run.h"
#include "app_fixture.h"
#include "config/config.h"
#include "offline_program.h"
#include "web/deep_link.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

namespace tessaly {
namespace {

using Startup = testing::ProgramTest;

TEST_F(Startup, CreatesTheMainWindowFromTheConfigurationWhenReady)
{
    start_program();
    ASSERT_TRUE(running->ready());

    auto windows = platform->created_windows();
    ASSERT_EQ(windows.size(), 1u);
    const auto& settings = windows[0]->settings();
    EXPECT_EQ(settings.label, "main");
    EXPECT_EQ(settings.title, "Tessaly");
    EXPECT_EQ(settings.url, config::build_config().app_url);
    EXPECT_TRUE(windows[0]->visible());
    ASSERT_TRUE(settings.icon.has_value());
    EXPECT_EQ(settings.icon->pixels.size(), 4096u);
    EXPECT_TRUE(running->stop().ok());
}

TEST_F(Startup, RegistersAnEmptyDeepLinkStateAndRunsTheSetUpStepAfterTheMainWindowExists)
{
    start_program();
    app = running->handle();
    // Fetched before ready() is awaited, so the state has to be registered before the windows are
    // known to exist.
    auto state = app->state<web::DeepLinkState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(running->ready());
    EXPECT_FALSE(state->take().has_value());
    EXPECT_TRUE(app->get_window("main"));
    EXPECT_TRUE(running->stop().ok());
}

TEST_F(Startup, ClosingTheMainWindowHidesItAndTheProgramRunsOn)
{
    start_program();
    ASSERT_TRUE(running->ready());
    main = platform->window("main");
    running->on_main([&] { main->simulate_close_request(); });
    // A close request on the main window is turned into hiding, so the window can be brought back
    // later.
    EXPECT_FALSE(main->destroyed());
    EXPECT_FALSE(main->visible());
    EXPECT_TRUE(running->stop().ok());
}

TEST_F(Startup, ABackendThatCannotStartIsAnError)
{
    // The failure must be set before start_program(), which initializes the backend. Its text then
    // appears after a fixed prefix in the error of the run.
    fresh_platform().fail_initialize_with("cannot open a display");
    start_program();
    auto result = running->finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "error while running the application: cannot open a display");
    EXPECT_TRUE(platform->created_windows().empty());
}

}
}

namespace tessaly {
namespace {

TEST(ContextThread, BuildsTheContextOnItsOwnNamedThreadWithAnEightMebibyteStack)
{
    std::size_t stack_size = 0;
    // Linux limits thread names to 16 bytes with the ending zero; "create-context" takes 15.
    char name[16] = {};
    bool on_caller_thread = true;
    auto caller = std::this_thread::get_id();
    // The build function fills these locals on the new thread. They are read only after
    // create_context() has returned its result.
    auto context = app::create_context([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        on_caller_thread = std::this_thread::get_id() == caller;
        return app::make_context(config::build_config());
    });
    EXPECT_FALSE(on_caller_thread);
    EXPECT_EQ(stack_size, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "create-context");
    EXPECT_EQ(context.windows.size(), 1u);
}

TEST(ContextThreadDeathTest, AFailureToBuildTheContextEndsStartUpWithStatus101)
{
    // The exit happens in a child process, so the test itself goes on. The pattern is anchored at
    // both ends, so extra output on standard error would fail it.
    EXPECT_EXIT(app::create_context([]() -> shell::Context { throw config::ConfigError("invalid version: x"); }),
        ::testing::ExitedWithCode(101),
        "^the generated application context panicked during creation: invalid version: x\n$");
}

}
}
