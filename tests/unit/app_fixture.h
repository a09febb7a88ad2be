#pragma once

// Runs a builder on the display-free test shell on a thread of its own, which
// then acts as the main thread, and lets a test act on that thread; and the
// fixture that service and program tests share to do so.

#include "config/build_settings.h"
#include "shell/builder.h"
#include "shell/testing/test_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tessaly::testing {

// The origin of the app's own page in the programs the fixtures start: the
// local development server in a development build, the service otherwise.
inline std::string app_origin()
{
    return config::build::development ? std::string("http://localhost:3000")
                                      : std::string(config::build::service_origin);
}

// Hands the test the application handle once the services initialise.
class HandleCapture final : public shell::Service {
public:
    explicit HandleCapture(std::promise<shell::AppHandle>& handle)
        : m_handle(handle)
    {
    }
    std::string_view name() const override { return "test-handle"; }
    shell::Result<void> initialize(shell::AppHandle app) override
    {
        m_handle.set_value(app);
        return {};
    }

private:
    std::promise<shell::AppHandle>& m_handle;
};

class RunningApp {
public:
    // Takes a builder whose platform is `platform`, and starts it with the context.
    RunningApp(shell::Builder builder, shell::testing::TestPlatform& platform, shell::Context context = {})
        : m_builder(std::move(builder))
        , m_platform(platform)
        , m_context(std::move(context))
    {
        m_handle_ready = m_handle.get_future().share();
        m_builder.service(std::make_unique<HandleCapture>(m_handle));
        m_thread = std::thread([this] { m_result.set_value(m_builder.run(m_context)); });
    }

    // The running application's handle; waits for the services to initialise.
    shell::AppHandle handle()
    {
        if (m_handle_ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("the application did not start");
        return m_handle_ready.get();
    }

    // Fails the test if the program called a main-thread-only primitive of
    // the backend on another thread.
    ~RunningApp()
    {
        m_platform.quit();
        if (m_thread.joinable())
            m_thread.join();
        for (const auto& call : m_platform.off_main_thread_calls())
            ADD_FAILURE() << "main-thread-only " << call << " was called on another thread";
    }

    // Waits until the windows exist and the set-up step has run.
    bool ready() { return m_platform.wait_until_ready(std::chrono::seconds(10)); }

    // Runs work on the main thread and waits for it.
    template<typename Work>
    auto on_main(Work work)
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto done = task.get_future();
        m_platform.post([&task] { task(); });
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            ADD_FAILURE() << "the main thread did not run the work";
        return done.get();
    }

    // Ends the loop and returns what run() returned.
    shell::Result<void> stop()
    {
        m_platform.quit();
        return finish();
    }

    // Waits for run() to return on its own.
    shell::Result<void> finish()
    {
        auto result = m_result.get_future();
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "run() did not return";
            m_platform.quit();
        }
        m_thread.join();
        return result.get();
    }

private:
    shell::Builder m_builder;
    shell::testing::TestPlatform& m_platform;
    shell::Context m_context;
    std::promise<shell::AppHandle> m_handle;
    std::shared_future<shell::AppHandle> m_handle_ready;
    std::promise<shell::Result<void>> m_result;
    std::thread m_thread;
};

// A context with a window of default settings for each label, in order, and
// nothing else set.
inline shell::Context windows_context(std::initializer_list<const char*> labels)
{
    shell::Context context;
    for (const char* label : labels) {
        shell::WindowSettings window;
        window.label = label;
        context.windows.push_back(window);
    }
    return context;
}

// A context with one window, labelled "main", and nothing else set.
inline shell::Context one_window_context()
{
    return windows_context({ "main" });
}

// Makes the builder an application runs from, on the given platform.
using MakeBuilder = std::function<shell::Builder(std::unique_ptr<shell::Platform>)>;

// The window shell alone, with its built-in services.
inline shell::Builder plain_builder(std::unique_ptr<shell::Platform> platform)
{
    return shell::Builder(std::move(platform));
}

// One application on a display-free test platform of its own. The members are
// the test's to use once the application has started.
class AppTest : public ::testing::Test {
protected:
    // The platform the next start runs on, made now so that the test can set
    // it up first (failures to simulate, folders to use). A start without it
    // makes a platform of its own.
    shell::testing::TestPlatform& fresh_platform()
    {
        m_next_platform = std::make_unique<shell::testing::TestPlatform>();
        return *m_next_platform;
    }

    // Starts the application that `make_builder` builds with the context; an
    // application started before ends first.
    void start_app(const MakeBuilder& make_builder, shell::Context context)
    {
        main.reset();
        app.reset();
        running.reset();
        auto owned = m_next_platform ? std::move(m_next_platform) : std::make_unique<shell::testing::TestPlatform>();
        platform = owned.get();
        running = std::make_unique<RunningApp>(make_builder(std::move(owned)), *platform, std::move(context));
    }

    // Waits until the application's windows exist and its set-up step has
    // run, then takes its handle and its window labelled "main"; false when
    // it does not get that far or has no such window.
    [[nodiscard]] bool main_window_ready()
    {
        app = running->handle();
        if (!running->ready())
            return false;
        main = platform->window("main");
        return main != nullptr;
    }

    // The application ends before the members of the test's own fixture
    // (servers, folders) go.
    void TearDown() override
    {
        main.reset();
        app.reset();
        running.reset();
    }

    shell::testing::TestPlatform* platform = nullptr;
    std::unique_ptr<RunningApp> running;
    std::optional<shell::AppHandle> app;
    std::shared_ptr<shell::testing::TestWindow> main;

private:
    std::unique_ptr<shell::testing::TestPlatform> m_next_platform;
};

}
