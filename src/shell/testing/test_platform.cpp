/*
 * Plays a window system in memory, so that a program can be driven and inspected without a
 * display. The program's requests reach TestWindow through its _impl methods, which consult
 * check() and then change plain fields or append to logs that tests read back. The simulate_
 * methods run the other way and bring what a user or desktop would do to the WindowObserver.
 * TestPlatform keeps the windows and one work queue: post() fills it from any thread,
 * advance_time() moves due timers into it, and run() empties it on its own thread. initialize()
 * has to come first, on the main thread, because the thread checks compare with the id it stores.
 */
#include "shell/testing/test_platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tessaly::shell::testing {

// Sizes in the settings are multiplied by the platform's scale factor and rounded: 801 x 600 at
// 1.5 becomes 1202 x 900 physical pixels. A window asked to be focused but not visible starts
// without the keyboard.
TestWindow::TestWindow(const WindowSettings& settings, TestPlatform& platform, WindowObserver& observer)
    : Window(settings.label, platform)
    , m_settings(settings)
    , m_test_platform(platform)
    , m_observer(observer)
    , m_visible(settings.visible)
    , m_focused(settings.visible && settings.focused)
    , m_maximized(settings.maximized)
    , m_fullscreen(settings.fullscreen)
    , m_decorated(settings.decorations)
    , m_title(settings.title)
    , m_url(settings.url)
    , m_size { static_cast<std::uint32_t>(std::lround(settings.inner_size.width * platform.scale_factor)),
        static_cast<std::uint32_t>(std::lround(settings.inner_size.height * platform.scale_factor)) }
{
    // The minimum must be stored before the size is raised, since at_least_minimum() reads it. At
    // scale 2, an inner size of 300 x 200 with a minimum of 400 x 150 becomes 600 x 400 against
    // 800 x 300, and so 800 x 400.
    if (settings.min_inner_size) {
        m_min_size = PhysicalSize { static_cast<std::uint32_t>(
                                        std::lround(settings.min_inner_size->width * platform.scale_factor)),
            static_cast<std::uint32_t>(std::lround(settings.min_inner_size->height * platform.scale_factor)) };
        m_size = at_least_minimum(m_size);
    }
}

PhysicalSize TestWindow::at_least_minimum(PhysicalSize size) const
{
    // Like a window system, no size below the window's minimum.
    if (!m_min_size)
        return size;
    // Width and height are raised separately: 300 x 900 against a minimum of 400 x 300 gives 400 x
    // 900.
    return { std::max(size.width, m_min_size->width), std::max(size.height, m_min_size->height) };
}

std::vector<std::string> TestWindow::scripts() const
{
    // This mutex guards the scripts, the loads and the editing commands alike. The caller gets a
    // copy, which it can read after the lock is gone.
    std::lock_guard lock(m_scripts_mutex);
    return m_scripts;
}

Result<void> TestWindow::check() const
{
    // The thread is noted before the failure is looked at, so a call from the wrong thread is
    // recorded even when the request is set to fail.
    m_test_platform.note_thread("a window's request or query");
    if (m_failure)
        return Error(*m_failure);
    return {};
}

void TestWindow::simulate_close_request()
{
    // Does not consult check(), so a failure set by fail_requests() stops the program's close()
    // but not the user's.
    if (!is_destroyed())
        ask_to_close();
}

void TestWindow::ask_to_close()
{
    CloseRequested request;
    m_observer.window_event(*this, request);
    // The answer is read as soon as the observer returns, so it has to prevent the close within
    // the call.
    if (!request.is_close_prevented())
        simulate_destroy();
}

void TestWindow::simulate_destroy()
{
    // Keeps Destroyed to one event per window, also when the observer destroys the window while it
    // handles the close request.
    if (is_destroyed())
        return;
    // The window is marked, hidden and without the keyboard before the observer hears of it, so
    // queries made from the event see the final state. The object itself lives on in the
    // platform's list.
    mark_destroyed();
    m_visible = false;
    lose_focus();
    m_observer.window_event(*this, Destroyed {});
}

std::vector<EditingCommand> TestWindow::editing_commands() const
{
    std::lock_guard lock(m_scripts_mutex);
    return m_editing_commands;
}

void TestWindow::simulate_page_load(PageLoad::Kind kind, std::string url)
{
    // A committed document is what the window shows from then on.
    if (kind == PageLoad::Kind::Started) {
        // The lock ends with this block, before the observer is called: an observer that runs a
        // script or loads a page from the event takes the same mutex and would otherwise deadlock.
        // The URL is copied here because the event below takes the original.
        std::lock_guard lock(m_scripts_mutex);
        m_url = url;
    }
    m_observer.page_load(*this, PageLoad { kind, std::move(url) });
}

bool TestWindow::simulate_load_failure(PageLoadFailure::Cause cause, std::string url)
{
    // The window's own URL stays as it was.
    return m_observer.page_load_failed(*this, PageLoadFailure { cause, std::move(url), "simulated failure" });
}

void TestWindow::simulate_web_process_end(WebProcessEnd end)
{
    m_observer.web_process_ended(*this, end);
}

void TestWindow::simulate_reload_key()
{
    m_observer.reload_requested(*this);
}

std::vector<std::string> TestWindow::loads() const
{
    std::lock_guard lock(m_scripts_mutex);
    return m_loads;
}

void TestWindow::simulate_page_call(
    std::string command, std::string raw_args, std::string url, std::function<void(std::string)> reply)
{
    PageCall call;
    call.command = std::move(command);
    call.raw_args = std::move(raw_args);
    call.url = std::move(url);
    // Empty until the first simulate_user_action(). After that, every call carries the same action
    // until a newer one replaces it.
    call.user_action = m_latest_user_action;
    call.reply = std::move(reply);
    m_observer.page_call(*this, std::move(call));
}

std::shared_ptr<TestWindow> TestWindow::simulate_popup_request(std::string url, bool user_gesture)
{
    // The observer decides first, by returning settings for the new window or nothing. A refusal
    // and a failed creation both end in null.
    auto settings
        = m_observer.popup_requested(*this, PopupRequest { std::move(url), user_gesture, m_latest_user_action });
    if (!settings)
        return nullptr;
    auto created = m_test_platform.create_window(*settings, m_observer);
    if (!created)
        return nullptr;
    // The cast holds because create_window() makes nothing but TestWindow objects. By the time
    // popup_opened() runs, the popup is in the platform's list and has the keyboard if its
    // settings asked for it.
    auto popup = std::static_pointer_cast<TestWindow>(created.value());
    m_observer.popup_opened(popup);
    return popup;
}

void TestWindow::simulate_user_action()
{
    // Serials count 1, 2, 3 and so on, which tells two actions apart even when the clock gives
    // them the same time.
    std::uint64_t serial = m_latest_user_action ? m_latest_user_action->serial + 1 : 1;
    m_latest_user_action = UserAction { serial, UserAction::Clock::now() };
}

bool TestWindow::simulate_navigation(const std::string& url)
{
    // The window's own handler is asked before the observer, and its refusal means the observer
    // hears nothing. A window without a handler goes straight to the observer. The URL changes
    // after both have agreed.
    if (m_settings.navigation_handler && !m_settings.navigation_handler(url))
        return false;
    if (!m_observer.navigation_requested(*this, NavigationRequest { NavigationRequest::Stage::Request, url }))
        return false;
    m_url = url;
    return true;
}

void TestWindow::simulate_move(PhysicalPosition position)
{
    // Stored before the event goes out, so an observer that asks for the position gets the new
    // one.
    m_position = position;
    m_observer.window_event(*this, Moved { position });
}

void TestWindow::simulate_resize(PhysicalSize size)
{
    // Taken as given, without the minimum that set_inner_size_impl() applies to the program's
    // requests.
    m_size = size;
    m_observer.window_event(*this, Resized { size });
}

Result<void> TestWindow::show_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    m_visible = true;
    return {};
}

Result<void> TestWindow::hide_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    m_visible = false;
    lose_focus();
    return {};
}

Result<void> TestWindow::set_focus_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    // For a hidden or minimised window the request succeeds but moves nothing.
    if (m_visible && !m_minimized)
        take_focus();
    return {};
}

void TestWindow::take_focus()
{
    // Like a window system, the keyboard goes to one window at a time.
    for (const auto& other : m_test_platform.created_windows())
        other->m_focused = false;
    m_focused = true;
    // Incremented before use, so the first window to take the keyboard gets 1 and 0 stays free to
    // mean never.
    m_focus_order = ++m_test_platform.m_focus_changes;
}

void TestWindow::lose_focus()
{
    if (!m_focused)
        return;
    m_focused = false;
    // The window system gives the keyboard back to the shown window that
    // had it last.
    std::shared_ptr<TestWindow> next;
    // Candidates are shown, not minimised, not destroyed and have had the keyboard before. If A
    // took it first (1), B second (2) and A again (3), hiding A gives it to B.
    for (const auto& other : m_test_platform.created_windows()) {
        if (other.get() == this || !other->m_visible || other->m_minimized || other->is_destroyed()
            || other->m_focus_order == 0)
            continue;
        if (!next || other->m_focus_order > next->m_focus_order)
            next = other;
    }
    // With no candidate, no window has the keyboard. The heir keeps its old number, since
    // take_focus() is what hands out new ones.
    if (next)
        next->m_focused = true;
}

Result<void> TestWindow::close_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    // A window system asks before it closes, as if the user had.
    ask_to_close();
    return {};
}

Result<void> TestWindow::evaluate_script_impl(const std::string& script)
{
    if (auto ok = check(); !ok)
        return ok;
    std::lock_guard lock(m_scripts_mutex);
    m_scripts.push_back(script);
    return {};
}

Result<void> TestWindow::reload_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    std::lock_guard lock(m_scripts_mutex);
    m_loads.push_back("reload " + m_url);
    return {};
}

Result<void> TestWindow::load_url_impl(const std::string& url)
{
    if (auto ok = check(); !ok)
        return ok;
    std::lock_guard lock(m_scripts_mutex);
    // The URL changes at once, without a page load event, so loading "x" and then reloading logs
    // "load x" and "reload x".
    m_loads.push_back("load " + url);
    m_url = url;
    return {};
}

Result<void> TestWindow::minimize_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    // Counts requests, not changes: minimising a minimised window counts again.
    ++m_minimize_requests;
    m_minimized = true;
    return {};
}

Result<void> TestWindow::unminimize_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    m_minimized = false;
    return {};
}

Result<void> TestWindow::run_editing_command_impl(EditingCommand command)
{
    if (auto ok = check(); !ok)
        return ok;
    std::lock_guard lock(m_scripts_mutex);
    m_editing_commands.push_back(command);
    return {};
}

Result<void> TestWindow::set_outer_position_impl(PhysicalPosition position)
{
    if (auto ok = check(); !ok)
        return ok;
    // Unlike simulate_move(), this sends the observer no event.
    m_position = position;
    return {};
}

Result<void> TestWindow::set_inner_size_impl(PhysicalSize size)
{
    if (auto ok = check(); !ok)
        return ok;
    // A size that is too small is raised, not refused.
    m_size = at_least_minimum(size);
    return {};
}

Result<void> TestWindow::set_min_inner_size_impl(PhysicalSize size)
{
    if (auto ok = check(); !ok)
        return ok;
    m_min_size = size;
    // Raising the minimum can grow the window at once: 800 x 600 with a new minimum of 1000 x 500
    // becomes 1000 x 600. Lowering it leaves the size alone.
    m_size = at_least_minimum(m_size);
    return {};
}

Result<void> TestWindow::set_maximized_impl(bool maximized)
{
    if (auto ok = check(); !ok)
        return ok;
    m_maximized = maximized;
    return {};
}

Result<void> TestWindow::set_fullscreen_impl(bool fullscreen)
{
    if (auto ok = check(); !ok)
        return ok;
    ++m_fullscreen_requests;
    m_fullscreen = fullscreen;
    return {};
}

Result<void> TestWindow::set_decorations_impl(bool decorations)
{
    if (auto ok = check(); !ok)
        return ok;
    m_decorated = decorations;
    return {};
}

Result<void> TestWindow::set_title_impl(const std::string& title)
{
    if (auto ok = check(); !ok)
        return ok;
    m_title = title;
    return {};
}

Result<void> TestWindow::start_dragging_impl()
{
    if (auto ok = check(); !ok)
        return ok;
    ++m_drags_started;
    return {};
}

Result<PhysicalPosition> TestWindow::inner_position_impl() const
{
    TRY_VOID(check());
    return m_position;
}

Result<PhysicalPosition> TestWindow::outer_position_impl() const
{
    // The simulated window has no frame, so the inner and outer positions are the same value.
    TRY_VOID(check());
    return m_position;
}

Result<PhysicalSize> TestWindow::inner_size_impl() const
{
    TRY_VOID(check());
    return m_size;
}

Result<PhysicalSize> TestWindow::outer_size_impl() const
{
    // The check is made by inner_size_impl(); another one here would record a call from the wrong
    // thread twice.
    return inner_size_impl();
}

Result<double> TestWindow::scale_factor_impl() const
{
    TRY_VOID(check());
    // Read from the platform at each call, whereas the window's size was scaled once, at creation.
    // Changing the factor later does not resize the window.
    return m_test_platform.scale_factor;
}

// Writes one query per flag. The error is taken out and returned by itself because a Result<void>
// is not the Result<bool> these methods return.
#define TESSALY_TEST_WINDOW_FLAG(name, member) \
    Result<bool> TestWindow::name##_impl() const \
    { \
        if (auto ok = check(); !ok) \
            return ok.error(); \
        return member; \
    }

// The entries that read m_settings answer what the window was created with; no setter here changes
// them.
TESSALY_TEST_WINDOW_FLAG(is_maximized, m_maximized)
TESSALY_TEST_WINDOW_FLAG(is_minimized, m_minimized)
TESSALY_TEST_WINDOW_FLAG(is_fullscreen, m_fullscreen)
TESSALY_TEST_WINDOW_FLAG(is_decorated, m_decorated)
TESSALY_TEST_WINDOW_FLAG(is_resizable, m_settings.resizable)
TESSALY_TEST_WINDOW_FLAG(is_visible, m_visible)
TESSALY_TEST_WINDOW_FLAG(is_focused, m_focused)
TESSALY_TEST_WINDOW_FLAG(is_maximizable, m_settings.maximizable)
TESSALY_TEST_WINDOW_FLAG(is_minimizable, m_settings.minimizable)
TESSALY_TEST_WINDOW_FLAG(is_closable, m_settings.closable)
TESSALY_TEST_WINDOW_FLAG(is_enabled, m_enabled)
TESSALY_TEST_WINDOW_FLAG(is_always_on_top, m_settings.always_on_top)

#undef TESSALY_TEST_WINDOW_FLAG

Result<std::string> TestWindow::title_impl() const
{
    TRY_VOID(check());
    return m_title;
}

Result<Theme> TestWindow::theme_impl() const
{
    TRY_VOID(check());
    return m_test_platform.theme;
}

Result<std::optional<Monitor>> TestWindow::current_monitor_impl() const
{
    TRY_VOID(check());
    // Like a window system, pick the monitor that shows the largest part of the window.
    auto overlap = [this](const Monitor& monitor) {
        // Length shared by two stretches. A window at x 1800, 400 wide, on a monitor from 0 to
        // 1920 shares min(2200, 1920) - max(1800, 0) = 120. At x 2000 the result is -80, which
        // becomes 0; otherwise two negative lengths would multiply to a positive area. The 64-bit
        // type keeps negative positions from mixing with unsigned sizes.
        auto span = [](std::int64_t start, std::int64_t length, std::int64_t other_start, std::int64_t other_length) {
            return std::max<std::int64_t>(
                0, std::min(start + length, other_start + other_length) - std::max(start, other_start));
        };
        return span(m_position.x, m_size.width, monitor.position.x, monitor.size.width)
            * span(m_position.y, m_size.height, monitor.position.y, monitor.size.height);
    };
    std::optional<Monitor> best;
    std::int64_t best_area = 0;
    for (const auto& monitor : m_test_platform.monitors()) {
        // Strictly greater, so the earlier monitor wins a tie, and a window outside every monitor
        // gets none.
        if (auto area = overlap(monitor); area > best_area) {
            best = monitor;
            best_area = area;
        }
    }
    return best;
}

Result<std::string> TestWindow::url_impl() const
{
    TRY_VOID(check());
    return m_url;
}

Result<void> TestPlatform::initialize(const PackageInfo&)
{
    // Stored before the failure is answered, so thread checks work after a failed start too. Until
    // then the id matches no running thread and each checked call is recorded as off the main
    // thread.
    m_main_thread = std::this_thread::get_id();
    if (m_initialize_failure)
        return Error(*m_initialize_failure);
    m_initialized = true;
    return {};
}

namespace {

// Hands each announcement to a callback and keeps no record itself. Its lifetime is the export's:
// destroying it withdraws the player. The callbacks hold a pointer to the platform, which must
// therefore outlive it.
class TestMediaPlayerExport final : public MediaPlayerExport {
public:
    using Announce = std::function<void(MediaPlayerStatus, std::vector<std::string>)>;
    using Seeked = std::function<void(std::int64_t)>;
    TestMediaPlayerExport(Announce announce, Seeked seeked, std::function<void()> withdrawn)
        : m_announce(std::move(announce))
        , m_seeked(std::move(seeked))
        , m_withdrawn(std::move(withdrawn))
    {
    }
    // The callback must not be empty, because the exception from calling it would end the program
    // when thrown in a destructor.
    ~TestMediaPlayerExport() override { m_withdrawn(); }
    void properties_changed(const MediaPlayerStatus& status, const std::vector<std::string>& names) override
    {
        m_announce(status, names);
    }
    void seeked(std::int64_t position_us) override { m_seeked(position_us); }

private:
    Announce m_announce;
    Seeked m_seeked;
    std::function<void()> m_withdrawn;
};

}

std::unique_ptr<MediaPlayerExport> TestPlatform::export_media_player(
    const MediaPlayerIdentity& identity, MediaPlayerDelegate& delegate)
{
    note_thread("export_media_player");
    // Null tells the caller that there is no export, and nothing is recorded.
    if (!m_session_bus)
        return nullptr;
    // There is one slot for identity and delegate, so this is meant for one export at a time. The
    // delegate is not owned and has to live as long as it may be used through media_player().
    m_media_identity = identity;
    m_media_delegate = &delegate;
    return std::make_unique<TestMediaPlayerExport>(
        [this](MediaPlayerStatus status, std::vector<std::string> names) {
            note_thread("media player properties_changed");
            m_media_announcements.push_back({ std::move(status), std::move(names) });
        },
        [this](std::int64_t position_us) {
            note_thread("media player seeked");
            m_media_seeks.push_back(position_us);
        },
        [this] {
            // The announcements and seeks stay readable after the withdrawal.
            m_media_identity.reset();
            m_media_delegate = nullptr;
        });
}

std::optional<Monitor> TestPlatform::primary_monitor() const
{
    note_thread("primary_monitor");
    // The index may point past the list after set_monitors(): index 2 with two monitors gives no
    // primary monitor.
    if (!m_primary_monitor || *m_primary_monitor >= m_monitors.size())
        return std::nullopt;
    return m_monitors[*m_primary_monitor];
}

std::vector<std::string> TestPlatform::available_media_elements(const std::vector<std::string>& names)
{
    // Counts queries, not names. It is atomic because the query may come from any thread, and no
    // thread check is made here.
    ++m_media_queries;
    std::vector<std::string> present;
    for (const auto& name : names) {
        if (!m_missing_media_elements.contains(name))
            present.push_back(name);
    }
    return present;
}

void TestPlatform::register_uri_scheme(const std::string& scheme, UriSchemeHandler handler)
{
    note_thread("register_uri_scheme");
    // Registering a scheme again replaces its handler.
    m_schemes[scheme] = std::move(handler);
}

Result<std::shared_ptr<Window>> TestPlatform::create_window(const WindowSettings& settings, WindowObserver& observer)
{
    note_thread("create_window");
    // The window keeps a reference to this platform and to the observer, so both must outlive any
    // handle the caller holds. The platform's list owns the window as well and does not drop it
    // when it is destroyed.
    auto window = std::make_shared<TestWindow>(settings, *this, observer);
    m_windows.push_back(window);
    // The constructor set just the window's own flag. take_focus() also takes the keyboard from
    // the others and gives the window its place in the focus order.
    if (window->focused())
        window->take_focus();
    return std::shared_ptr<Window>(window);
}

void TestPlatform::run(std::function<void()> on_ready)
{
    // The ready callback is queued like other work, so whatever was posted before run() goes
    // first. It runs without the lock and can post work itself; m_ready is set after it returns,
    // so a waiting thread finds its work done.
    post([this, on_ready = std::move(on_ready)] {
        on_ready();
        std::lock_guard lock(m_queue_mutex);
        m_ready = true;
        m_queue_changed.notify_all();
    });
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_queue_mutex);
            m_queue_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            // Quitting goes before waiting work: what is still queued stays there until the
            // destructor releases it.
            if (m_quit)
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs after the lock is released, since work that calls post() or quit() takes the same
        // mutex.
        work();
    }
}

void TestPlatform::quit()
{
    std::lock_guard lock(m_queue_mutex);
    // Nothing here resets this, so a later run() returns at once. Both the loop and
    // wait_until_ready() wait on the same condition, hence the wake-up for all.
    m_quit = true;
    m_queue_changed.notify_all();
}

void TestPlatform::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    std::lock_guard lock(m_timers_mutex);
    // Kept as a point on the simulated clock. Even a delay of 0 waits for the next advance_time().
    m_timers.push_back({ m_now + delay, std::move(work) });
}

void TestPlatform::advance_time(std::chrono::milliseconds by)
{
    std::vector<Timer> due;
    {
        std::lock_guard lock(m_timers_mutex);
        m_now += by;
        // Stable, so timers due at the same moment keep the order they were set in. With timers at
        // 30, 10 and 10, advancing from 0 by 20 queues the two at 10 in that order and keeps the
        // one at 30.
        std::stable_sort(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
        // A timer due exactly now counts as due.
        auto first_later
            = std::find_if(m_timers.begin(), m_timers.end(), [this](const auto& t) { return t.due > m_now; });
        due.assign(std::make_move_iterator(m_timers.begin()), std::make_move_iterator(first_later));
        m_timers.erase(m_timers.begin(), first_later);
    }
    // Queued after the timer lock is released and run later by the loop. The clock has already
    // moved in full: work due at 10 that runs after an advance from 0 to 100 and sets a timer of
    // 10 gets one due at 110, not 20.
    for (auto& timer : due)
        post(std::move(timer.work));
}

std::vector<std::chrono::milliseconds> TestPlatform::pending_timers() const
{
    std::lock_guard lock(m_timers_mutex);
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& timer : m_timers)
        delays.push_back(timer.due - m_now);
    // The stored list is sorted only when time advances, so the copy is sorted here.
    std::sort(delays.begin(), delays.end());
    return delays;
}

void TestPlatform::watch_network(std::function<void()> changed)
{
    note_thread("watch_network");
    m_network_watchers.push_back(std::move(changed));
}

void TestPlatform::simulate_network_change()
{
    // Called directly on the caller's thread, in order of registration. A callback must not call
    // watch_network(), because growing the list would invalidate this loop.
    for (const auto& changed : m_network_watchers)
        changed();
}

TestPlatform::~TestPlatform()
{
    // Work left in the queues may own more that posts as it goes (a page call
    // nobody answered answers on its way out): let go of it in rounds, outside
    // the locks, until nothing is left, so that no post lands in a queue that
    // is being destroyed.
    for (;;) {
        // Declared outside the locked block, so the work is destroyed at the end of the round with
        // both mutexes free. Anything its destruction posts is found by the next round.
        std::deque<std::function<void()>> queued;
        std::vector<Timer> timers;
        {
            std::scoped_lock lock(m_queue_mutex, m_timers_mutex);
            queued.swap(m_queue);
            timers.swap(m_timers);
        }
        if (queued.empty() && timers.empty())
            return;
    }
}

void TestPlatform::post(std::function<void()> work)
{
    std::lock_guard lock(m_queue_mutex);
    m_queue.push_back(std::move(work));
    m_queue_changed.notify_all();
}

bool TestPlatform::wait_until_ready(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_queue_mutex);
    // Quitting also ends the wait, but the answer depends on readiness alone. Called on the loop's
    // own thread, this would hold up the loop it waits for.
    m_queue_changed.wait_for(lock, timeout, [this] { return m_ready || m_quit; });
    return m_ready;
}

bool TestPlatform::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

Result<void> TestPlatform::open_url(const std::string& url)
{
    std::lock_guard lock(m_opened_mutex);
    // A refused request is not added to the record. The same failure answers reveal_path().
    if (m_open_failure)
        return Error(*m_open_failure);
    m_opened.push_back("open " + url);
    return {};
}

Result<void> TestPlatform::reveal_path(const std::string& path)
{
    std::lock_guard lock(m_opened_mutex);
    if (m_open_failure)
        return Error(*m_open_failure);
    m_opened.push_back("reveal " + path);
    return {};
}

std::vector<std::string> TestPlatform::opened() const
{
    std::lock_guard lock(m_opened_mutex);
    return m_opened;
}

void TestPlatform::fail_opening_with(std::string message)
{
    std::lock_guard lock(m_opened_mutex);
    m_open_failure = std::move(message);
}

std::vector<std::shared_ptr<TestWindow>> TestPlatform::created_windows() const
{
    // A copy, so a caller can go through it while new windows are being created.
    return m_windows;
}

std::shared_ptr<TestWindow> TestPlatform::window(const std::string& label) const
{
    // Searched from the newest, so a label used again finds the latest window, which may already
    // be destroyed.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if ((*it)->label() == label)
            return *it;
    }
    return nullptr;
}

std::optional<UriSchemeResponse> TestPlatform::request_uri(const std::string& scheme, const std::string& uri) const
{
    auto found = m_schemes.find(scheme);
    // No value means an unregistered scheme, as opposed to an error response from a handler.
    if (found == m_schemes.end())
        return std::nullopt;
    return found->second(UriSchemeRequest { uri, "GET" });
}

std::vector<std::string> TestPlatform::registered_schemes() const
{
    std::vector<std::string> schemes;
    // The map is ordered by key, so the schemes come out sorted rather than in order of
    // registration.
    for (const auto& [scheme, handler] : m_schemes)
        schemes.push_back(scheme);
    return schemes;
}

void TestPlatform::note_thread(const char* primitive) const
{
    // The call is recorded, not refused, and the primitive goes on as usual. The record has its
    // own mutex because the calls worth noting come from other threads.
    if (is_main_thread())
        return;
    std::lock_guard lock(m_contract_mutex);
    m_off_main_thread_calls.emplace_back(primitive);
}

std::vector<std::string> TestPlatform::off_main_thread_calls() const
{
    std::lock_guard lock(m_contract_mutex);
    return m_off_main_thread_calls;
}

void TestPlatform::forget_off_main_thread_calls()
{
    std::lock_guard lock(m_contract_mutex);
    m_off_main_thread_calls.clear();
}

}
