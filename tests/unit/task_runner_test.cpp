/*
 * Checks the background tasks started through the app handle: which thread they run on, where
 * their errors go and how they end. A task's error goes to its callback on the main thread if it
 * has one, and otherwise to standard error. Tasks that wait do so on a stop token, which lets the
 * exit join them before the services' exit hooks run. The later tests build their own platform and
 * app, because they add services or end the app in mid-test.
 */
#include "app_fixture.h"
#include "service_call.h"
#include "shell/app_handle.h"
#include "shell/task_runner.h"
#include "shell/window.h"
#include "update/flows.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using shell::AppHandle;
using shell::Error;
using shell::Result;

// A limit for a task that hangs, not a delay: the waits return as soon as their condition holds.
constexpr auto task_timeout = std::chrono::seconds(10);

class Tasks : public testing::AppTest {
protected:
    void SetUp() override
    {
        start_app(testing::plain_builder, testing::one_window_context());
        ASSERT_TRUE(main_window_ready());
    }
};

TEST_F(Tasks, AnErrorNobodyTakesReachesStandardErrorOnce)
{
    struct Case {
        const char* name;
        std::function<Result<int>(std::stop_token)> work;
        const char* printed;
    };
    // A thrown exception and a returned error must print the same form of line, the task's name
    // and then the message. A plain result, here 7, is dropped without a word.
    std::vector<Case> cases {
        { "thrower", [](std::stop_token) -> Result<int> { throw std::runtime_error("disk on fire"); },
            "task thrower: disk on fire\n" },
        { "returner", [](std::stop_token) -> Result<int> { return Error("no route to host"); },
            "task returner: no route to host\n" },
        { "no-error", [](std::stop_token) -> Result<int> { return 7; }, "" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ::testing::internal::CaptureStderr();
        app->run(entry.name, entry.work);
        // The task has to be over before the capture ends, or its line could be missing from the
        // captured text.
        EXPECT_TRUE(app->tasks().wait_until_idle(task_timeout));
        auto printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, entry.printed);
    }
}

TEST_F(Tasks, AnErrorTakenOnTheMainThreadIsNotPrinted)
{
    // Carries the message and the thread check from the main thread to the test's thread, which
    // waits on the future with a limit.
    std::promise<std::pair<std::string, bool>> taken;
    ::testing::internal::CaptureStderr();
    app->run(
        "thrower", [](std::stop_token) -> Result<int> { throw std::runtime_error("disk on fire"); },
        [&](Result<int> outcome) {
            taken.set_value({ outcome ? "value" : outcome.error().message(), platform->is_main_thread() });
        });
    auto future = taken.get_future();
    ASSERT_EQ(future.wait_for(task_timeout), std::future_status::ready);
    EXPECT_TRUE(app->tasks().wait_until_idle(task_timeout));
    // The promise is set inside the callback, so this empty step waits until the main thread is
    // done with it before standard error is read.
    running->on_main([] {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    auto [message, on_main] = future.get();
    EXPECT_EQ(message, "task thrower: disk on fire");
    EXPECT_TRUE(on_main);
}

TEST_F(Tasks, TasksRunOffTheMainThreadAndDoNotBlockEachOther)
{
    std::promise<bool> blocked_task_on_main;
    std::promise<void> second_ran;
    app->run("blocked", [&](std::stop_token stop) -> Result<void> {
        blocked_task_on_main.set_value(platform->is_main_thread());
        // After the sleep the task touches nothing of the test's. It is stopped only when the
        // fixture ends the app, and by then the promises above are gone.
        shell::sleep_unless_stopped(1h, stop);
        return {};
    });
    app->run("second", [&](std::stop_token) -> Result<void> {
        second_ran.set_value();
        return {};
    });
    EXPECT_EQ(second_ran.get_future().wait_for(task_timeout), std::future_status::ready);
    EXPECT_FALSE(blocked_task_on_main.get_future().get());
    // The blocked one is still at work until the program asks it to stop.
    EXPECT_TRUE(app->tasks().wait_until_idle(task_timeout, { "blocked" }));
    // The names given to wait_until_idle() are left out of the wait, so "second" is finished and
    // only "blocked" is still counted.
    EXPECT_EQ(app->tasks().running(), 1u);
}

TEST_F(Tasks, StopEndsTheUpdateTimerAtOnce)
{
    // Without a clock of its own the timer sleeps on the real one: three
    // seconds before its first check.
    running->on_main([&] { update::start_update_timer(*app, "main"); });
    ASSERT_EQ(app->tasks().running(), 1u);
    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app->tasks().stop_and_join(task_timeout), std::vector<std::string> {});
    // One second is well below the three the timer would sleep, so passing means that the sleep
    // was cut short and not slept out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

// Records, in its exit hook, how many tasks were still running then.
class ExitWatch final : public shell::Service {
public:
    std::string_view name() const override { return "exit-watch"; }
    void exit(AppHandle app) override { running_at_exit = static_cast<int>(app.tasks().running()); }
    // Starts at -1 so that a hook that did not run differs from one that found no tasks. It is
    // atomic because the hook and the test use different threads.
    std::atomic<int> running_at_exit = -1;
};

TEST(TaskExit, TheExitJoinsEveryTaskBeforeTheServicesExitHooks)
{
    auto owned = std::make_unique<shell::testing::TestPlatform>();
    auto& platform = *owned;
    shell::Builder builder(std::move(owned));
    auto watch = std::make_unique<ExitWatch>();
    // The reference is taken before the pointer is moved into the builder. Moving a unique_ptr
    // leaves the object where it is, so the test can still read it after the stop.
    auto& exit_watch = *watch;
    builder.service(std::move(watch));
    testing::RunningApp running(std::move(builder), platform, testing::one_window_context());
    auto app = running.handle();
    ASSERT_TRUE(running.ready());

    // Three tasks may add to this at the same moment, so it has to be atomic.
    std::atomic<int> stopped = 0;
    for (int i = 0; i < 3; ++i) {
        app.run("waiter-" + std::to_string(i), [&](std::stop_token stop) -> Result<void> {
            // Would sleep for an hour unless asked to stop.
            if (!shell::sleep_unless_stopped(1h, stop))
                ++stopped;
            return {};
        });
    }
    EXPECT_EQ(app.tasks().running(), 3u);
    ASSERT_TRUE(running.stop());
    EXPECT_EQ(stopped, 3);
    // Zero here means that the tasks were joined first; with the hooks run before the join it
    // could be up to 3.
    EXPECT_EQ(exit_watch.running_at_exit, 0);
    // Once the program ends, no new task starts: the work is refused with an error.
    std::atomic<bool> ran = false;
    ::testing::internal::CaptureStderr();
    app.run("late", [&](std::stop_token) -> Result<void> {
        ran = true;
        return {};
    });
    // Read without waiting for any task, so the refusal must be printed before run() returns.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "task late: the program is ending\n");
    EXPECT_FALSE(ran);
}

// Answers page calls from a task that fails before it answers, once the
// test lets it: by then the call's own handling on the main thread is over,
// so the task holds the reply's last reference.
class FailingService final : public shell::Service {
public:
    // A shared future can be copied into the task of each call, whereas a plain one could be
    // handed over only once.
    explicit FailingService(std::shared_future<void> proceed)
        : m_proceed(std::move(proceed))
    {
    }
    std::string_view name() const override { return "failing"; }
    bool handle_call(AppHandle app, std::string_view, shell::Invoke& invoke) override
    {
        // The task keeps its own copy of the reply function after handle_call() has returned. When
        // the exception ends the task, that copy is dropped unused, and this is what triggers the
        // answer.
        app.run("failing-call", [resolve = invoke.resolve, proceed = m_proceed](std::stop_token) -> Result<void> {
            proceed.wait();
            throw std::runtime_error("the disk went away");
        });
        return true;
    }

private:
    std::shared_future<void> m_proceed;
};

TEST(BridgeReplies, AReplyWhoseTaskFailsIsAnsweredOnTheMainThread)
{
    auto owned = std::make_unique<shell::testing::TestPlatform>();
    auto& platform = *owned;
    std::promise<void> proceed;
    shell::Builder builder(std::move(owned));
    builder.service(std::make_unique<FailingService>(proceed.get_future().share()));
    // Page calls are subject to permissions, so the context allows everything and the call reaches
    // the service.
    testing::RunningApp running(
        std::move(builder), platform, testing::allowing_everything(testing::one_window_context()));
    ASSERT_TRUE(running.ready());
    auto window = platform.window("main");

    std::promise<std::pair<std::string, bool>> answered;
    ::testing::internal::CaptureStderr();
    running.on_main([&] {
        window->simulate_page_call("plugin:failing|go", "{}", "https://tessaly.app/", [&](std::string envelope) {
            answered.set_value({ envelope, platform.is_main_thread() });
        });
    });
    // Released only after on_main() has returned, when the call's handling is over. Released
    // earlier, the task could fail while the main thread still held the reply, and the case under
    // test would not arise.
    proceed.set_value();
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(task_timeout), std::future_status::ready);
    auto [envelope, on_main] = future.get();
    // The page gets a general text, while the actual reason goes to standard error under the
    // task's name, as checked below.
    EXPECT_EQ(envelope, R"({"error":"the call ended without an answer","ok":false})");
    EXPECT_TRUE(on_main);
    EXPECT_TRUE(running.handle().tasks().wait_until_idle(task_timeout));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "task failing-call: the disk went away\n");
}

TEST(MainThreadContract, APrimitiveCalledOffTheMainThreadFailsTheTest)
{
    auto owned = std::make_unique<shell::testing::TestPlatform>();
    auto& platform = *owned;
    // Held by a pointer so that the test can choose the moment of destruction, which is when the
    // recorded calls are reported as a failure.
    auto running = std::make_unique<testing::RunningApp>(
        shell::Builder(std::move(owned)), platform, testing::one_window_context());
    ASSERT_TRUE(running->ready());
    running->on_main([&] { platform.show_about_panel(nullptr); });
    std::thread([&] { platform.show_about_panel(nullptr); }).join();
    // The same call was made on the main thread first, and one name in the list shows that only
    // the second was recorded. It is read before the app, which owns the platform, goes away.
    EXPECT_EQ(platform.off_main_thread_calls(), std::vector<std::string> { "show_about_panel" });

    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The failure raised here is the expected one. The reporter collects it, from this thread
        // only, so that it does not fail the test itself.
        running.reset();
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).failed());
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("show_about_panel"), std::string::npos);
}

}
}
