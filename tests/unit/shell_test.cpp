/*
 * Runs the application shell on a test platform and checks start-up order, start-up failures and
 * calls made from other threads. The builder tests keep a raw pointer to the platform, hand its
 * ownership to the builder and let `RunningApp` run the result; services write into a journal
 * whose exact order is then compared. The `Handle` tests start from a ready main window instead.
 * The test body is not on the main thread, so it goes through `on_main` to drive the backend and
 * to wait for work queued before.
 */
#include "app_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tessaly {
namespace {

using shell::testing::TestPlatform;

// Records the hooks it sees into a shared journal.
class RecordingService final : public shell::Service {
public:
    // The journal is held by reference and shared between services, so it must outlive them. The
    // tests declare it before the builder for that reason. With a `failure`, `initialize` returns
    // that text as its error.
    RecordingService(std::string name, std::vector<std::string>& journal, std::optional<std::string> failure = {})
        : m_name(std::move(name))
        , m_journal(journal)
        , m_failure(std::move(failure))
    {
    }
    std::string_view name() const override { return m_name; }
    shell::Result<void> initialize(shell::AppHandle app) override
    {
        // The number of windows goes into the entry to show in which phase the hook ran. It is
        // written before the failure is returned, so a failed start leaves its trace too.
        m_journal.push_back(m_name + ".initialize windows=" + std::to_string(app.windows().size()));
        if (m_failure)
            return shell::Error(*m_failure);
        return {};
    }
    void window_created(shell::AppHandle, shell::Window& window) override
    {
        m_journal.push_back(m_name + ".created " + window.label());
    }
    void window_event(shell::AppHandle, shell::Window& window, const shell::WindowEvent& event) override
    {
        // Other window events are left out, so the exact journal does not depend on what else the
        // platform reports.
        if (std::holds_alternative<shell::CloseRequested>(event))
            m_journal.push_back(m_name + ".close " + window.label());
    }
    void exit(shell::AppHandle) override { m_journal.push_back(m_name + ".exit"); }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    std::optional<std::string> m_failure;
};

TEST(Builder, ServicesInitialiseInOrderBeforeWindowsAndSeeEveryPhase)
{
    std::vector<std::string> journal;
    auto owned = std::make_unique<TestPlatform>();
    // Taken before the move below empties `owned`; the test still needs the platform to simulate
    // events.
    auto* platform = owned.get();
    shell::Builder builder(std::move(owned));
    builder.service(std::make_unique<RecordingService>("first", journal))
        .service(std::make_unique<RecordingService>("second", journal))
        .setup([&](shell::AppHandle app) {
            journal.push_back("setup windows=" + std::to_string(app.windows().size()));
            return shell::Result<void>();
        })
        .on_window_event([&](shell::AppHandle, shell::Window&, const shell::WindowEvent& event) {
            if (std::holds_alternative<shell::CloseRequested>(event))
                journal.push_back("handler.close");
        });
    testing::RunningApp running(std::move(builder), *platform, testing::one_window_context());
    ASSERT_TRUE(running.ready());
    running.on_main([&] { platform->window("main")->simulate_close_request(); });
    // The exit entries are written while the application stops, so the journal is compared only
    // after this.
    EXPECT_TRUE(running.stop().ok());

    // Both services start while there are no windows, and set-up runs once the window exists and
    // both have seen it. A close request reaches the services before the builder's own handler.
    // Exit follows the order of registration, not its reverse.
    const std::vector<std::string> expected = {
        "first.initialize windows=0",
        "second.initialize windows=0",
        "first.created main",
        "second.created main",
        "setup windows=1",
        "first.close main",
        "second.close main",
        "handler.close",
        "first.exit",
        "second.exit",
    };
    EXPECT_EQ(journal, expected);
}

TEST(Builder, AServiceThatFailsToInitialiseStopsStartUp)
{
    std::vector<std::string> journal;
    auto owned = std::make_unique<TestPlatform>();
    auto* platform = owned.get();
    shell::Builder builder(std::move(owned));
    builder.service(std::make_unique<RecordingService>("broken", journal, "no socket"))
        .service(std::make_unique<RecordingService>("later", journal));
    testing::RunningApp running(std::move(builder), *platform, testing::one_window_context());
    // Start-up is expected to end by itself, so the test waits for the final result instead of for
    // readiness.
    auto result = running.finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
        "error while running the application: failed to initialise service `broken`: no socket");
    // The single entry shows two things: the service after the broken one is never initialised,
    // and the broken one gets no exit call.
    EXPECT_EQ(journal, std::vector<std::string> { "broken.initialize windows=0" });
    EXPECT_TRUE(platform->created_windows().empty());
}

TEST(Builder, ASetUpErrorStopsTheProgramWithoutTheExitEvent)
{
    std::vector<std::string> journal;
    auto owned = std::make_unique<TestPlatform>();
    auto* platform = owned.get();
    shell::Builder builder(std::move(owned));
    builder.service(std::make_unique<RecordingService>("service", journal)).setup([](shell::AppHandle) {
        return shell::Result<void>(shell::Error("menu could not be built"));
    });
    testing::RunningApp running(std::move(builder), *platform, testing::one_window_context());
    auto result = running.finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Failed to setup app: menu could not be built");
    // Set-up runs after the windows are created, so this entry is there already. An exit hook
    // would have added one behind it.
    EXPECT_EQ(journal.back(), "service.created main");
}

TEST(Builder, UriSchemesAreRegisteredWithTheBackend)
{
    auto owned = std::make_unique<TestPlatform>();
    auto* platform = owned.get();
    shell::Builder builder(std::move(owned));
    // The reply repeats the address it was asked for, so the check on the body proves that the
    // whole address reached the handler.
    builder.register_uri_scheme("about-page", [](const shell::UriSchemeRequest& request) {
        return shell::UriSchemeResponse { 200, { { "Content-Type", "text/plain" } }, "got " + request.uri };
    });
    testing::RunningApp running(std::move(builder), *platform, testing::one_window_context());
    ASSERT_TRUE(running.ready());
    auto response = running.on_main([&] { return platform->request_uri("about-page", "about-page://index"); });
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, "got about-page://index");
    // A scheme nobody registered gives no response at all, as opposed to a response with an error
    // status.
    EXPECT_FALSE(platform->request_uri("other", "other://x").has_value());
}

class Handle : public testing::AppTest {
protected:
    // The tests look up `main` without waiting, so the window has to be ready before they begin.
    void SetUp() override
    {
        start_app(testing::plain_builder, testing::one_window_context());
        ASSERT_TRUE(main_window_ready());
    }
};

TEST_F(Handle, RequestsFromAnotherThreadArePostedToTheMainThread)
{
    auto window = app->get_window("main");
    ASSERT_TRUE(window);
    std::thread worker([&] {
        // From another thread, success here means the request was taken. Its effect is checked
        // after the main thread has caught up.
        EXPECT_TRUE(window->evaluate_script("posted()").ok());
        EXPECT_TRUE(window->hide().ok());
    });
    // The join must come before the empty task below: only then are both requests sure to stand
    // ahead of it in the queue.
    worker.join();
    // Once the main thread has run what was queued before this, both are done.
    running->on_main([] {});
    EXPECT_EQ(platform->window("main")->scripts(), std::vector<std::string> { "posted()" });
    EXPECT_FALSE(platform->window("main")->visible());
}

TEST_F(Handle, QueriesFromAnotherThreadWaitForTheMainThread)
{
    auto window = app->get_window("main");
    running->on_main([&] { platform->window("main")->simulate_resize({ 1000, 700 }); });
    // `std::launch::async` forces a thread of its own; a deferred call would run on this one.
    // Unlike the requests above, a query returns its answer, so no empty task is needed before the
    // check.
    auto size = std::async(std::launch::async, [&] { return window->inner_size(); }).get();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), (shell::PhysicalSize { 1000, 700 }));
}

TEST_F(Handle, MonitorsFromAnotherThreadComeFromTheMainThread)
{
    running->on_main([&] { platform->set_monitors({ { "left", { -1920, 0 }, { 1920, 1080 }, 1.0, std::nullopt } }); });
    auto monitors = std::async(std::launch::async, [&] { return app->monitors(); }).get();
    ASSERT_TRUE(monitors.ok());
    // Ends the test on a wrong size, because the next line reads the first element.
    ASSERT_EQ(monitors.value().size(), 1u);
    EXPECT_EQ(monitors.value()[0].name, "left");
}

TEST_F(Handle, FocusHasNoEffectOnAHiddenOrMinimisedWindow)
{
    auto window = platform->window("main");
    running->on_main([&] {
        (void)window->hide();
        (void)window->set_focus();
    });
    EXPECT_FALSE(window->focused());
    // The window is shown again first, so being minimised is the one thing left that can keep the
    // focus away.
    running->on_main([&] {
        (void)window->show();
        window->set_minimized(true);
        (void)window->set_focus();
    });
    EXPECT_FALSE(window->focused());
    // The window is still shown from the step before; lifting the minimised state is enough for
    // the same call to work.
    running->on_main([&] {
        window->set_minimized(false);
        (void)window->set_focus();
    });
    EXPECT_TRUE(window->focused());
}

TEST_F(Handle, ALabelIsUsedByOneWindowAtATime)
{
    shell::WindowSettings settings;
    settings.label = "about";
    EXPECT_TRUE(running->on_main([&] { return app->create_window(settings); }).ok());
    auto again = running->on_main([&] { return app->create_window(settings); });
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "a window with the label `about` already exists");
    // Nothing here holds the window open, so the request closes it. That frees the label: the
    // lookup finds nothing and the same settings work again.
    running->on_main([&] { platform->window("about")->simulate_close_request(); });
    EXPECT_FALSE(app->get_window("about"));
    EXPECT_TRUE(running->on_main([&] { return app->create_window(settings); }).ok());
}

TEST_F(Handle, TypedStateIsRegisteredOnceByType)
{
    shell::StateRegistry registry;
    // The type is the key. The second `int` is refused and the first value stays, so the lookup
    // gives 1 and not 2; a type that was never registered gives nothing.
    EXPECT_TRUE(registry.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(registry.manage(std::make_shared<int>(2)));
    EXPECT_EQ(*registry.try_get<int>(), 1);
    EXPECT_FALSE(registry.try_get<double>());
}

}
}
