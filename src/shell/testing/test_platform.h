#pragma once

// A window shell without a display, for unit tests: windows are records of
// their state, web views record the scripts they were asked to run, and the
// event loop is a queue run on the thread that called run().

#include "shell/platform.h"
#include "shell/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::shell::testing {

class TestPlatform;

class TestWindow final : public Window {
public:
    TestWindow(const WindowSettings&, TestPlatform&, WindowObserver&);

    const WindowSettings& settings() const { return m_settings; }
    // Every script the web view was asked to run, in order.
    std::vector<std::string> scripts() const;
    // Main-thread state, readable once the loop has ended or from the main thread.
    bool visible() const { return m_visible; }
    bool focused() const { return m_focused; }
    bool destroyed() const { return m_destroyed; }

    // What the user or the window system would do. Main thread only.
    void simulate_close_request();
    void simulate_page_load(PageLoad::Kind, std::string url);
    // A call from the page at `url`; the reply envelope arrives through `reply`.
    void simulate_page_call(
        std::string command, std::string raw_args, std::string url, std::function<void(std::string)> reply);
    void simulate_move(PhysicalPosition);
    void simulate_resize(PhysicalSize);
    void set_minimized(bool minimized) { m_minimized = minimized; }
    // Makes every later request or query fail with this text.
    void fail_requests(std::string message) { m_failure = std::move(message); }

private:
    Result<void> check() const;

    Result<void> show_impl() override;
    Result<void> hide_impl() override;
    Result<void> set_focus_impl() override;
    Result<void> close_impl() override;
    Result<void> evaluate_script_impl(const std::string& script) override;
    Result<void> set_outer_position_impl(PhysicalPosition) override;
    Result<void> set_inner_size_impl(PhysicalSize) override;
    Result<void> set_maximized_impl(bool) override;
    Result<void> set_fullscreen_impl(bool) override;
    Result<void> set_decorations_impl(bool) override;
    Result<PhysicalPosition> inner_position_impl() const override;
    Result<PhysicalPosition> outer_position_impl() const override;
    Result<PhysicalSize> inner_size_impl() const override;
    Result<PhysicalSize> outer_size_impl() const override;
    Result<double> scale_factor_impl() const override;
    Result<bool> is_maximized_impl() const override;
    Result<bool> is_minimized_impl() const override;
    Result<bool> is_fullscreen_impl() const override;
    Result<bool> is_decorated_impl() const override;
    Result<bool> is_resizable_impl() const override;
    Result<bool> is_visible_impl() const override;
    Result<std::string> title_impl() const override;
    Result<std::string> url_impl() const override;

    WindowSettings m_settings;
    TestPlatform& m_test_platform;
    WindowObserver& m_observer;
    mutable std::mutex m_scripts_mutex;
    std::vector<std::string> m_scripts;
    std::optional<std::string> m_failure;
    bool m_visible;
    bool m_focused;
    bool m_minimized = false;
    bool m_maximized;
    bool m_fullscreen;
    bool m_decorated;
    bool m_destroyed = false;
    PhysicalPosition m_position;
    PhysicalSize m_size;
};

class TestPlatform final : public Platform {
public:
    Result<void> initialize(const PackageInfo&) override;
    void register_uri_scheme(const std::string& scheme, UriSchemeHandler) override;
    Result<std::shared_ptr<Window>> create_window(const WindowSettings&, WindowObserver&) override;
    void run(std::function<void()> on_ready) override;
    void quit() override;
    void post(std::function<void()> work) override;
    bool is_main_thread() const override;
    std::vector<Monitor> monitors() const override { return m_monitors; }
    void set_page_scripts(std::vector<std::string> scripts) override { m_page_scripts = std::move(scripts); }
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal_path(const std::string& path) override;

    // What was handed to the desktop, in order ("open <url>", "reveal <path>").
    std::vector<std::string> opened() const;
    // Makes the desktop refuse to open anything, with this text.
    void fail_opening_with(std::string message);
    const std::vector<std::string>& page_scripts() const { return m_page_scripts; }

    // Set-up of the simulated system, before run().
    void fail_initialize_with(std::string message) { m_initialize_failure = std::move(message); }
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    double scale_factor = 1.0;

    // Every window created, in order, also those destroyed since.
    std::vector<std::shared_ptr<TestWindow>> created_windows() const;
    std::shared_ptr<TestWindow> window(const std::string& label) const;
    // Serves a request to a registered scheme as a web view would.
    std::optional<UriSchemeResponse> request_uri(const std::string& scheme, const std::string& uri) const;
    std::vector<std::string> registered_schemes() const;
    bool initialized() const { return m_initialized; }
    // Waits until the loop has run its ready callback; false after the timeout
    // or when the loop ended before that.
    bool wait_until_ready(std::chrono::milliseconds timeout);

private:
    std::optional<std::string> m_initialize_failure;
    std::vector<Monitor> m_monitors { { "test", { 0, 0 }, { 1920, 1080 }, 1.0 } };
    std::map<std::string, UriSchemeHandler> m_schemes;
    std::vector<std::shared_ptr<TestWindow>> m_windows;
    std::vector<std::string> m_page_scripts;
    mutable std::mutex m_opened_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_open_failure;
    bool m_initialized = false;
    std::thread::id m_main_thread;

    mutable std::mutex m_queue_mutex;
    std::condition_variable m_queue_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    bool m_ready = false;
};

}
