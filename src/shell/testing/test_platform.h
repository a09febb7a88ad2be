#pragma once

// A window shell without a display, for unit tests: windows are records of
// their state, web views record the scripts they were asked to run, and the
// event loop is a queue run on the thread that called run().

#include "shell/platform.h"
#include "shell/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tessaly::shell::testing {

class TestPlatform;

class TestWindow final : public Window {
public:
    TestWindow(const WindowSettings&, TestPlatform&, WindowObserver&);

    const WindowSettings& settings() const { return m_settings; }
    WindowObserver& observer() const { return m_observer; }
    // Every script the web view was asked to run, in order.
    std::vector<std::string> scripts() const;
    // Main-thread state, readable once the loop has ended or from the main thread.
    bool visible() const { return m_visible; }
    bool focused() const { return m_focused; }
    bool destroyed() const { return is_destroyed(); }
    // How often the user was let move the window with the pointer.
    int drags_started() const { return m_drags_started; }
    // What the web view was asked to load, in order: "load <url>" or "reload <url>".
    std::vector<std::string> loads() const;
    // How often the window system was asked to minimise the window.
    int minimize_requests() const { return m_minimize_requests; }
    // The smallest inner size the window may take, in physical pixels.
    std::optional<PhysicalSize> min_inner_size() const { return m_min_size; }
    // How often the window system was asked to change full screen.
    int fullscreen_requests() const { return m_fullscreen_requests; }
    // The editing commands the web view was asked to run, in order.
    std::vector<EditingCommand> editing_commands() const;

    // What the user or the window system would do. Main thread only.
    void simulate_close_request();
    // The window system destroys the window without asking anyone.
    void simulate_destroy();
    void simulate_page_load(PageLoad::Kind, std::string url);
    // A top-level load that failed; returns whether the program showed a page
    // of its own instead of the web view's.
    bool simulate_load_failure(PageLoadFailure::Cause, std::string url);
    void simulate_web_process_end(WebProcessEnd);
    void simulate_reload_key();
    // The web view about to go to `url`, as a click on a link makes it: asks
    // the window's navigation handler and, when allowed, goes there. Returns
    // whether it went.
    bool simulate_navigation(const std::string& url);
    // A click or key press in the page, which the calls after it carry.
    void simulate_user_action();
    // The page asks for a window of its own, as window.open does; `user_gesture`
    // is what the toolkit would say of it. Returns the window opened, or null
    // when the program refused it.
    std::shared_ptr<TestWindow> simulate_popup_request(std::string url, bool user_gesture);
    // A call from the page at `url`; the reply envelope arrives through `reply`.
    void simulate_page_call(
        std::string command, std::string raw_args, std::string url, std::function<void(std::string)> reply);
    void simulate_move(PhysicalPosition);
    void simulate_resize(PhysicalSize);
    void set_minimized(bool minimized) { m_minimized = minimized; }
    void set_enabled(bool enabled) { m_enabled = enabled; }
    // Makes every later request or query fail with this text.
    void fail_requests(std::string message) { m_failure = std::move(message); }

private:
    friend class TestPlatform;
    // Makes the failure set by fail_requests() the answer.
    Result<void> check() const;
    // Gives the window the keyboard, which every other window then loses.
    void take_focus();
    // A hidden or destroyed window's keyboard goes to the window that had it before.
    void lose_focus();
    PhysicalSize at_least_minimum(PhysicalSize) const;
    // Tells the observer of a close request and closes unless it was prevented.
    void ask_to_close();

    Result<void> show_impl() override;
    Result<void> hide_impl() override;
    Result<void> set_focus_impl() override;
    Result<void> close_impl() override;
    Result<void> evaluate_script_impl(const std::string& script) override;
    Result<void> reload_impl() override;
    Result<void> load_url_impl(const std::string& url) override;
    Result<void> minimize_impl() override;
    Result<void> unminimize_impl() override;
    Result<void> run_editing_command_impl(EditingCommand) override;
    Result<void> set_outer_position_impl(PhysicalPosition) override;
    Result<void> set_inner_size_impl(PhysicalSize) override;
    Result<void> set_min_inner_size_impl(PhysicalSize) override;
    Result<void> set_maximized_impl(bool) override;
    Result<void> set_fullscreen_impl(bool) override;
    Result<void> set_decorations_impl(bool) override;
    Result<void> set_title_impl(const std::string&) override;
    Result<void> start_dragging_impl() override;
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
    Result<bool> is_focused_impl() const override;
    Result<bool> is_maximizable_impl() const override;
    Result<bool> is_minimizable_impl() const override;
    Result<bool> is_closable_impl() const override;
    Result<bool> is_enabled_impl() const override;
    Result<bool> is_always_on_top_impl() const override;
    Result<std::string> title_impl() const override;
    Result<Theme> theme_impl() const override;
    Result<std::optional<Monitor>> current_monitor_impl() const override;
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
    bool m_enabled = true;
    // When the window last got the keyboard, in the platform's count; 0 for never.
    std::uint64_t m_focus_order = 0;
    int m_drags_started = 0;
    std::optional<UserAction> m_latest_user_action;
    int m_minimize_requests = 0;
    int m_fullscreen_requests = 0;
    std::vector<std::string> m_loads;
    std::vector<EditingCommand> m_editing_commands;
    std::string m_title;
    std::string m_url;
    PhysicalPosition m_position;
    PhysicalSize m_size;
    std::optional<PhysicalSize> m_min_size;
};

class TestPlatform final : public Platform {
public:
    ~TestPlatform() override;
    Result<void> initialize(const PackageInfo&) override;
    void register_uri_scheme(const std::string& scheme, UriSchemeHandler) override;
    Result<std::shared_ptr<Window>> create_window(const WindowSettings&, WindowObserver&) override;
    void run(std::function<void()> on_ready) override;
    void quit() override;
    void post(std::function<void()> work) override;
    // Timers run on a simulated clock that only advance_time() moves.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void watch_network(std::function<void()> changed) override;
    bool is_main_thread() const override;

    // Moves the simulated clock on and queues the timers that came due.
    void advance_time(std::chrono::milliseconds);
    // The delays of the timers not run yet, from now, soonest first.
    std::vector<std::chrono::milliseconds> pending_timers() const;
    // The desktop reports a network change. Main thread only.
    void simulate_network_change();
    std::vector<Monitor> monitors() const override
    {
        note_thread("monitors");
        return m_monitors;
    }
    std::optional<Monitor> primary_monitor() const override;
    Result<PhysicalPosition> cursor_position() const override
    {
        note_thread("cursor_position");
        return m_cursor;
    }
    void set_page_scripts(std::vector<std::string> scripts) override
    {
        note_thread("set_page_scripts");
        m_page_scripts = std::move(scripts);
    }
    void set_website_data(const WebsiteData& data) override
    {
        note_thread("set_website_data");
        m_website_data = data;
    }
    std::optional<std::string> website_data_folder() const override
    {
        note_thread("website_data_folder");
        return m_website_data_folder;
    }
    std::vector<std::string> available_media_elements(const std::vector<std::string>& names) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal_path(const std::string& path) override;
    // Menus and dialogs (defined in test_platform_menus.cpp).
    Result<void> set_app_menu(std::shared_ptr<Menu>, MenuActivation) override;
    Result<void> set_window_menu(Window&, std::shared_ptr<Menu>, MenuActivation) override;
    Result<void> popup_menu(Window&, std::shared_ptr<Menu>, std::optional<MenuPosition>, MenuActivation) override;
    Result<void> set_help_menu(std::shared_ptr<MenuItem>) override;
    Result<void> set_windows_menu(std::shared_ptr<MenuItem>) override;
    void show_message_dialog(const MessageDialog&, std::function<void(MessageAnswer)> done) override;
    void show_open_dialog(const OpenDialog&, std::function<void(std::vector<std::string>)> done) override;
    void show_save_dialog(const SaveDialog&, std::function<void(std::optional<std::string>)> done) override;
    void show_about_panel(Window* icon_source) override;
    void set_pages_kept_awake(bool awake) override
    {
        note_thread("set_pages_kept_awake");
        m_pages_kept_awake = awake;
    }

    std::unique_ptr<MediaPlayerExport> export_media_player(const MediaPlayerIdentity&, MediaPlayerDelegate&) override;

    // The desktop's media controls. Without a session bus nothing is exported.
    void simulate_no_session_bus() { m_session_bus = false; }
    // What was exported, and the delegate to act on as the desktop would;
    // null while nothing is exported. Main thread only.
    const std::optional<MediaPlayerIdentity>& media_player_identity() const { return m_media_identity; }
    MediaPlayerDelegate* media_player() const { return m_media_delegate; }
    // Every announcement of changed properties, in order. Main thread only.
    struct MediaPlayerAnnouncement {
        MediaPlayerStatus status;
        std::vector<std::string> names;
    };
    const std::vector<MediaPlayerAnnouncement>& media_player_announcements() const { return m_media_announcements; }
    // Every position announced as a seek, in order. Main thread only.
    const std::vector<std::int64_t>& media_player_seeks() const { return m_media_seeks; }

    // The panel's status icon (defined in test_platform_status.cpp). Without a
    // session bus nothing is exported.
    std::unique_ptr<StatusItemExport> export_status_item(
        const StatusItemIdentity&, const StatusItemContent&, StatusItemDelegate&) override;
    // What was exported, and the delegate to act on as the panel would; null
    // while nothing is exported. Main thread only.
    const std::optional<StatusItemIdentity>& status_item_identity() const { return m_status_identity; }
    StatusItemDelegate* status_item() const { return m_status_delegate; }
    // Every content the icon showed, the exported one first. Main thread only.
    const std::vector<StatusItemContent>& status_item_contents() const { return m_status_contents; }

    // Autostart requests to the Background portal, in order, each answered at
    // once (on the main thread, later) with the answer set here: by default
    // the desktop grants what is asked.
    void request_autostart(const AutostartRequest&, std::function<void(Result<bool>)> done) override;
    const std::vector<AutostartRequest>& autostart_requests() const { return m_autostart_requests; }
    void answer_autostart_with(std::optional<Result<bool>> answer) { m_autostart_answer = std::move(answer); }

    // The mini player's window (defined in test_platform_status.cpp): how it
    // was opened, every content it showed (the first one first), and the
    // delegate to act on as its user would; null while it is closed. Main
    // thread only.
    std::unique_ptr<MiniPlayerWindow> open_mini_player(
        const MiniPlayerIdentity&, const MiniPlayerPlacement&, const MiniPlayerContent&, MiniPlayerDelegate&) override;
    MiniPlayerDelegate* mini_player() const { return m_mini_player_delegate; }
    const std::optional<MiniPlayerPlacement>& mini_player_placement() const { return m_mini_player_placement; }
    const std::vector<MiniPlayerContent>& mini_player_contents() const { return m_mini_player_contents; }
    int mini_player_presented() const { return m_mini_player_presented; }
    // Whether the window system lets the mini player stay on top (yes by default).
    void set_keep_on_top_allowed(bool allowed) { m_keep_on_top_allowed = allowed; }

    // Idle-suspend inhibitions. Without an inhibitor on the desktop every
    // request is answered as unavailable (on the main thread, later) and
    // holds nothing.
    std::unique_ptr<SuspendInhibition> inhibit_suspend(
        const std::string& reason, std::function<void()> unavailable) override;
    void simulate_no_suspend_inhibitor() { m_suspend_inhibitor = false; }
    // The reasons of the inhibitions held now, oldest first, and how many
    // were ever asked for. Main thread only.
    const std::vector<std::string>& suspend_inhibitions() const { return m_suspend_inhibitions; }
    int suspend_inhibition_requests() const { return m_suspend_inhibition_requests; }

    // Whether hidden pages would be slowed down: until the program asks to
    // keep them awake. Main thread only.
    bool hidden_page_throttling() const { return !m_pages_kept_awake; }

    // The installed menus. Main thread only.
    std::shared_ptr<Menu> app_menu() const { return m_app_menu.menu; }
    std::shared_ptr<Menu> window_menu(const std::string& label) const;
    std::shared_ptr<MenuItem> help_menu() const { return m_help_menu; }
    std::shared_ptr<MenuItem> windows_menu() const { return m_windows_menu; }
    struct MenuPopup {
        std::string window;
        std::shared_ptr<Menu> menu;
        std::optional<MenuPosition> position;
    };
    // Every menu popped up, in order. Main thread only.
    const std::vector<MenuPopup>& popups() const { return m_popups; }
    // Chooses the item with this id as the user would: in the pop-up menu
    // still open, else in a window's menu, else in the application menu. The
    // pop-up menu closes. A disabled item, or one inside a disabled submenu,
    // cannot be chosen. Main thread only.
    Result<void> simulate_menu_choice(const std::string& item_id);
    // The About panels shown, in order, by the label of the window whose icon
    // they show; "-" for none. Main thread only.
    const std::vector<std::string>& about_panels() const { return m_about_panels; }

    using DialogRequest = std::variant<MessageDialog, OpenDialog, SaveDialog>;
    // Every dialog shown, in order, answered or not. Safe from any thread.
    std::vector<DialogRequest> dialogs() const;
    // Waits until at least `count` dialogs were shown.
    bool wait_for_dialogs(std::size_t count, std::chrono::milliseconds timeout);
    // Answers the dialog shown `index`-th as the user would; the answer
    // arrives on the main thread. Fails for a dialog of another kind or one
    // already answered. Safe from any thread.
    Result<void> answer_message(std::size_t index, MessageAnswer);
    Result<void> answer_open(std::size_t index, std::vector<std::string> paths);
    Result<void> answer_save(std::size_t index, std::optional<std::string> path);

    // What was handed to the desktop, in order ("open <url>", "reveal <path>").
    std::vector<std::string> opened() const;
    // Makes the desktop refuse to open anything, with this text.
    void fail_opening_with(std::string message);
    const std::vector<std::string>& page_scripts() const { return m_page_scripts; }
    // Where the simulated web views keep site data; by default they keep none.
    void keep_website_data_in(std::string folder) { m_website_data_folder = std::move(folder); }
    // What the program set up for site data; nothing before it did.
    const std::optional<WebsiteData>& website_data() const { return m_website_data; }
    // Makes the media engine lack these elements; it has every other.
    void lack_media_elements(std::set<std::string> names) { m_missing_media_elements = std::move(names); }
    // How often the program asked for media elements. Safe from any thread.
    int media_queries() const { return m_media_queries.load(); }

    // Set-up of the simulated system, before run().
    void fail_initialize_with(std::string message) { m_initialize_failure = std::move(message); }
    // Makes installing the application menu fail with this text.
    void fail_app_menu_with(std::string message) { m_app_menu_failure = std::move(message); }
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    // Which of the monitors is primary, by position in the list; the first by default.
    void set_primary_monitor(std::optional<std::size_t> index) { m_primary_monitor = index; }
    void set_cursor_position(PhysicalPosition position) { m_cursor = position; }
    double scale_factor = 1.0;
    Theme theme = Theme::Light;

    // Every window created, in order, also those destroyed since.
    std::vector<std::shared_ptr<TestWindow>> created_windows() const;
    std::shared_ptr<TestWindow> window(const std::string& label) const;
    // Serves a request to a registered scheme as a web view would.
    std::optional<UriSchemeResponse> request_uri(const std::string& scheme, const std::string& uri) const;
    std::vector<std::string> registered_schemes() const;
    bool initialized() const { return m_initialized; }

    // The backend's main-thread-only primitives that were called on another
    // thread, by name, in order: each one a fault that a real toolkit may not
    // forgive. Safe from any thread.
    std::vector<std::string> off_main_thread_calls() const;
    // Forgets them, for a test that made them on purpose.
    void forget_off_main_thread_calls();
    // Waits until the loop has run its ready callback; false after the timeout
    // or when the loop ended before that.
    bool wait_until_ready(std::chrono::milliseconds timeout);

private:
    friend class TestWindow;
    std::optional<std::string> m_initialize_failure;
    std::optional<std::string> m_app_menu_failure;
    std::vector<Monitor> m_monitors { { "test", { 0, 0 }, { 1920, 1080 }, 1.0, std::nullopt } };
    std::optional<std::size_t> m_primary_monitor = 0;
    PhysicalPosition m_cursor;
    std::map<std::string, UriSchemeHandler> m_schemes;
    std::vector<std::shared_ptr<TestWindow>> m_windows;
    std::vector<std::string> m_page_scripts;
    std::optional<WebsiteData> m_website_data;
    std::optional<std::string> m_website_data_folder;
    std::set<std::string> m_missing_media_elements;
    std::atomic<int> m_media_queries { 0 };
    mutable std::mutex m_opened_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_open_failure;
    bool m_initialized = false;
    friend class TestWindow;
    // Records a call of a main-thread-only primitive made on another thread.
    void note_thread(const char* primitive) const;

    std::thread::id m_main_thread;
    mutable std::mutex m_contract_mutex;
    mutable std::vector<std::string> m_off_main_thread_calls;
    bool m_session_bus = true;
    std::optional<MediaPlayerIdentity> m_media_identity;
    MediaPlayerDelegate* m_media_delegate = nullptr;
    std::vector<MediaPlayerAnnouncement> m_media_announcements;
    std::vector<std::int64_t> m_media_seeks;
    bool m_pages_kept_awake = false;
    std::optional<StatusItemIdentity> m_status_identity;
    StatusItemDelegate* m_status_delegate = nullptr;
    std::vector<StatusItemContent> m_status_contents;
    std::vector<AutostartRequest> m_autostart_requests;
    std::optional<Result<bool>> m_autostart_answer;
    MiniPlayerDelegate* m_mini_player_delegate = nullptr;
    std::optional<MiniPlayerPlacement> m_mini_player_placement;
    std::vector<MiniPlayerContent> m_mini_player_contents;
    int m_mini_player_presented = 0;
    bool m_keep_on_top_allowed = true;
    bool m_suspend_inhibitor = true;
    std::vector<std::string> m_suspend_inhibitions;
    int m_suspend_inhibition_requests = 0;
    // How often a window got the keyboard.
    std::uint64_t m_focus_changes = 0;

    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    mutable std::mutex m_timers_mutex;
    std::chrono::milliseconds m_now { 0 };
    std::vector<Timer> m_timers;
    std::vector<std::function<void()>> m_network_watchers;

    mutable std::mutex m_queue_mutex;
    std::condition_variable m_queue_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    bool m_ready = false;

    struct InstalledMenu {
        std::shared_ptr<Menu> menu;
        MenuActivation activated;
        // The window the menu belongs to; none for the application menu.
        std::weak_ptr<TestWindow> window;
    };
    struct ShownDialog {
        DialogRequest request;
        // The one that matches the request's kind is set until it is answered.
        std::function<void(MessageAnswer)> message_done;
        std::function<void(std::vector<std::string>)> open_done;
        std::function<void(std::optional<std::string>)> save_done;
    };
    Result<void> answer(std::size_t index, const std::function<std::function<void()>(ShownDialog&)>& take);

    InstalledMenu m_app_menu;
    std::vector<InstalledMenu> m_window_menus;
    std::optional<InstalledMenu> m_open_popup;
    std::vector<MenuPopup> m_popups;
    std::shared_ptr<MenuItem> m_help_menu;
    std::shared_ptr<MenuItem> m_windows_menu;
    std::vector<std::string> m_about_panels;
    mutable std::mutex m_dialogs_mutex;
    std::condition_variable m_dialogs_changed;
    std::vector<ShownDialog> m_dialogs;
};

}
