/*
 * Runs the program's shell on GTK 3 and WebKitGTK: one main loop, the default web context, the
 * windows, their menu bars and the calls to the desktop. `initialize` has to succeed first,
 * because it opens the display, creates the loop that `run` and `quit` use, and prepares the web
 * context before a view exists. Windows made by `create_window` are listed weakly, and downloads,
 * page throttling and the application menu reach them through `live_windows`. New windows and menu
 * changes meet in `install_app_bar`, which rebuilds the application menu's bar from the current
 * state. Dialogs, media, status items and the like are passed on to free functions.
 */
#include "shell/gtk/gtk_platform.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_background_portal.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_display_watch.h"
#include "shell/gtk/gtk_downloads.h"
#include "shell/gtk/gtk_engine_bus.h"
#include "shell/gtk/gtk_media_engine.h"
#include "shell/gtk/gtk_media_player.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_mini_player.h"
#include "shell/gtk/gtk_monitor.h"
#include "shell/gtk/gtk_notifications.h"
#include "shell/gtk/gtk_sandbox.h"
#include "shell/gtk/gtk_status_item.h"
#include "shell/gtk/gtk_suspend_inhibition.h"
#include "shell/gtk/gtk_web_process_environment.h"
#include "shell/gtk/gtk_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace tessaly::shell::gtk {

namespace {

// Header blocks are reference counted, so this gives up one reference instead of freeing the block
// outright; a response that holds its own reference keeps the block alive.
struct SoupHeadersUnref {
    void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

// The callbacks given to the display watch, the download watch and the network monitor hold a bare
// `this`, so the object must stay at one address and outlive the loop that runs them.
class GtkPlatform final : public Platform {
public:
    // The signal sources carry the raw loop pointer and the network handler carries `this`, so
    // both are removed before the members go. The network handler is connected together with the
    // first watcher; an empty list therefore means there is nothing to disconnect.
    ~GtkPlatform() override
    {
        // The signal callbacks return G_SOURCE_CONTINUE, so these ids still name live sources.
        // GLib logs a critical when asked to remove an id whose source is already gone.
        for (auto source : m_signal_sources)
            g_source_remove(source);
        if (!m_network_watchers.empty())
            g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
    }

    Result<void> initialize(const PackageInfo& package) override
    {
        // Whichever thread calls `initialize` becomes the main thread for `is_main_thread`, so it
        // has to be the one that later calls `run`.
        m_main_thread = std::this_thread::get_id();
        m_package = package;
        // The program name keys the window class and WebKit's data directories.
        g_set_prgname(package.identifier.c_str());
        g_set_application_name(package.name.c_str());
        // Unlike `gtk_init`, which ends the process when no display opens, this returns FALSE and
        // lets the caller report the error.
        if (!gtk_init_check(nullptr, nullptr))
            return Error("cannot open a display: GTK could not be initialised (is DISPLAY set?)");
        watch_display(gdk_display_get_default(), [this] { quit(); });
        m_loop.reset(g_main_loop_new(nullptr, FALSE));
        // Before the first web view, which starts the first web process.
        enable_web_process_sandbox(webkit_web_context_get_default());
        // Pop-ups are not among the windows: their downloads find none and are refused.
        watch_downloads(webkit_web_context_get_default(), [this](WebKitWebView* view) {
            for (auto& window : live_windows()) {
                if (window->web_view() == view)
                    return window;
            }
            return std::shared_ptr<GtkWebWindow>();
        });
        // Before the first web process starts: the only media player on the
        // desktop's bus is to be the program's own.
        m_engine_bus = EngineBus::start(package.identifier);
        return {};
    }

    void register_uri_scheme(const std::string& scheme, UriSchemeHandler handler) override
    {
        auto owned = std::make_unique<UriSchemeHandler>(std::move(handler));
        // The program's schemes serve its own pages (the About page, the
        // offline page), which the program alone loads. As local schemes,
        // no web content can load them: not as an image, a frame, a fetch,
        // nor by sending a window there.
        webkit_security_manager_register_uri_scheme_as_local(
            webkit_web_context_get_security_manager(webkit_web_context_get_default()), scheme.c_str());
        // WebKit owns the handler from `release()` on and deletes it through the last lambda when
        // it drops the registration. Until then `serve_uri_scheme` reaches it by bare pointer,
        // once for each request.
        webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), scheme.c_str(), serve_uri_scheme,
            owned.release(),
            [](gpointer data) { std::unique_ptr<UriSchemeHandler>(static_cast<UriSchemeHandler*>(data)); });
    }

    void set_website_data(const WebsiteData& data) override
    {
        // Every web view of the program uses the default context, so the
        // About window shares the main window's sign-in.
        WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(webkit_web_context_get_default());
        webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
        // Without a cookie file WebKit keeps cookies in memory, so a sign-in ends with the
        // process. The third-party rule above applies in both cases.
        if (data.cookie_file) {
            webkit_cookie_manager_set_persistent_storage(
                cookies, data.cookie_file->c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
    }

    // Asks WebKit first and builds the path itself when the manager names no base folder. The
    // program name is the package identifier set in `initialize`, so this must run after it:
    // identifier `app` and data folder `/home/u/.local/share` give `/home/u/.local/share/app`.
    std::optional<std::string> website_data_folder() const override
    {
        WebKitWebsiteDataManager* manager
            = webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
        if (const char* folder = webkit_website_data_manager_get_base_data_directory(manager))
            return std::string(folder);
        // The default context's own rule: the program's name in the user's data folder.
        g_autofree char* folder = g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr);
        return std::string(folder);
    }

    std::vector<std::string> available_media_elements(const std::vector<std::string>& names) override
    {
        // The `gtk::` prefix matters here and in the other forwarding methods: inside the class
        // the member of the same name hides the free function.
        return gtk::available_media_elements(names);
    }

    Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings, WindowObserver& observer) override
    {
        auto window = GtkWebWindow::create(settings, m_page_scripts, *this, observer);
        // `set_pages_kept_awake` reaches only the windows that exist when it is called, so a new
        // window has to be given the current choice here.
        set_hidden_page_throttling(window->web_view(), !m_pages_kept_awake);
        // This is the one place that lists a window. Pop-ups are built in `popup_on_create`
        // without passing through it, so `live_windows` does not return them.
        window_created(window);
        return std::shared_ptr<Window>(window);
    }

    void set_page_scripts(std::vector<std::string> scripts) override { m_page_scripts = std::move(scripts); }

    void set_notification_origins(std::vector<std::string> origins) override
    {
        allow_notifications_from(std::move(origins));
    }

    void run(std::function<void()> on_ready) override
    {
        // Quitting at logout or from a terminal is a normal quit.
        for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
            // GLib delivers these signals as main loop callbacks, not inside the signal handler,
            // so quitting the loop is allowed here. Keeping the source means a second signal
            // during shutdown does not fall back to killing the process, and the id stays valid
            // for the destructor.
            m_signal_sources.push_back(g_unix_signal_add(
                signal,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_CONTINUE;
                },
                m_loop.get()));
        }
        // Posted instead of called, so that `on_ready` runs inside the loop. `g_main_loop_run`
        // marks the loop as running when it starts, so a `quit` made before it would be lost.
        post(std::move(on_ready));
        g_main_loop_run(m_loop.get());
        // A restart after the loop starts the program on the desktop's bus.
        if (m_engine_bus)
            m_engine_bus->restore_environment();
    }

    // Only asks the loop to stop: the callback now running finishes first, then `run` continues
    // after `g_main_loop_run` and restores the environment.
    void quit() override { g_main_loop_quit(m_loop.get()); }

    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        // A C callback carries one pointer, so the work is boxed on the heap. The destroy function
        // frees the box after the single run, and also if the source is removed before it ran.
        auto owned = std::make_unique<std::function<void()>>(std::move(work));
        // A negative delay counts as 0. Cast straight to `guint`, -5 would become 4294967291
        // milliseconds, a wait of more than 49 days.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count())),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned.release(),
            [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
    }

    void watch_network(std::function<void()> changed) override
    {
        // One GLib handler serves the whole list and is connected for the first watcher only. The
        // test must come before the push below, or the handler would not be connected at all.
        if (m_network_watchers.empty()) {
            g_signal_connect(g_network_monitor_get_default(), "network-changed",
                G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer self) {
                    // Watchers run in the order they were added. One must not call `watch_network`
                    // from inside its own call, since the push can move the vector this loop
                    // walks.
                    for (const auto& watcher : static_cast<GtkPlatform*>(self)->m_network_watchers)
                        watcher();
                }),
                this);
        }
        m_network_watchers.push_back(std::move(changed));
    }

    // GLib accepts new sources from other threads, so this is the way from a worker back to the
    // thread that runs the loop. Default priority puts the work level with window events and ahead
    // of GTK's redraws, and work posted earlier runs earlier.
    void post(std::function<void()> work) override
    {
        auto owned = std::make_unique<std::function<void()>>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned.release(),
            [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

    std::vector<Monitor> monitors() const override
    {
        std::vector<Monitor> monitors;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return monitors;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            monitors.push_back(to_monitor(gdk_display_get_monitor(display, i)));
        return monitors;
    }

    // GDK names no primary monitor on Wayland, so callers must expect an empty answer even when
    // monitors are connected.
    std::optional<Monitor> primary_monitor() const override
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor)
            return std::nullopt;
        return to_monitor(monitor);
    }

    Result<PhysicalPosition> cursor_position() const override
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return Error("there is no pointer");
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // GDK reports logical pixels; the monitor under the pointer says how
        // many physical pixels each one is.
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        // With scale 2 the logical point (700, 300) becomes (1400, 600). GDK picks a nearby
        // monitor for a point that lies in none, so the fallback of 1 is for a display without
        // monitors.
        int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return PhysicalPosition { x * scale, y * scale };
    }

    // What a program the desktop opens starts with: the desktop's bus, not
    // the web processes'.
    GObjectPtr<GAppLaunchContext> desktop_launch_context() const
    {
        auto context = adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default())));
        if (m_engine_bus)
            m_engine_bus->use_desktop_bus(context.get());
        keep_web_process_settings_from(context.get());
        return context;
    }

    Result<void> open_url(const std::string& url) override
    {
        g_autoptr(GError) error = nullptr;
        // The launch context is a temporary that lives to the end of this full expression, which
        // covers the call.
        if (!g_app_info_launch_default_for_uri(url.c_str(), desktop_launch_context().get(), &error))
            return error_of("Failed to open " + url, error);
        return {};
    }

    Result<void> reveal_path(const std::string& path) override
    {
        auto file = adopt(g_file_new_for_path(path.c_str()));
        g_autofree char* uri = g_file_get_uri(file.get());
        // File managers that speak the freedesktop interface select the file;
        // otherwise the folder that holds it opens.
        auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (bus) {
            const char* uris[] = { uri, nullptr };
            // Blocks the main thread for up to 2000 milliseconds. A missing service, an error or a
            // timeout gives a null reply and leads on to opening the folder. The call consumes the
            // floating argument variant, so only the reply has to be released.
            GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (reply) {
                g_variant_unref(reply);
                return {};
            }
        }
        // `/home/u/a.txt` opens `/home/u`; the root folder has no parent and ends in the error.
        auto parent = adopt(g_file_get_parent(file.get()));
        if (!parent)
            return Error("Failed to reveal " + path + ": it has no parent folder");
        g_autofree char* folder = g_file_get_uri(parent.get());
        g_autoptr(GError) error = nullptr;
        if (!g_app_info_launch_default_for_uri(folder, desktop_launch_context().get(), &error))
            return error_of("Failed to reveal " + path, error);
        return {};
    }

    // Menus and dialogs, defined below the class.
    Result<void> set_app_menu(std::shared_ptr<Menu>, MenuActivation) override;
    Result<void> set_window_menu(Window&, std::shared_ptr<Menu>, MenuActivation) override;
    Result<void> popup_menu(Window&, std::shared_ptr<Menu>, std::optional<MenuPosition>, MenuActivation) override;
    Result<void> set_help_menu(std::shared_ptr<MenuItem> submenu) override;
    Result<void> set_windows_menu(std::shared_ptr<MenuItem> submenu) override;
    void show_message_dialog(const MessageDialog& dialog, std::function<void(MessageAnswer)> done) override
    {
        gtk::show_message_dialog(dialog, std::move(done));
    }
    void show_open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done) override
    {
        gtk::show_open_dialog(dialog, std::move(done));
    }
    void show_save_dialog(const SaveDialog& dialog, std::function<void(std::optional<std::string>)> done) override
    {
        gtk::show_save_dialog(dialog, std::move(done));
    }

    void show_about_panel(Window* icon_source) override;
    void set_pages_kept_awake(bool) override;

    std::unique_ptr<MediaPlayerExport> export_media_player(
        const MediaPlayerIdentity& identity, MediaPlayerDelegate& delegate) override
    {
        return gtk::export_media_player(identity, delegate);
    }

    std::unique_ptr<StatusItemExport> export_status_item(
        const StatusItemIdentity& identity, const StatusItemContent& content, StatusItemDelegate& delegate) override
    {
        return gtk::export_status_item(identity, content, delegate);
    }

    void request_autostart(const AutostartRequest& request, std::function<void(Result<bool>)> done) override
    {
        gtk::request_autostart(request, std::move(done));
    }

    std::unique_ptr<MiniPlayerWindow> open_mini_player(const MiniPlayerIdentity& identity,
        const MiniPlayerPlacement& placement, const MiniPlayerContent& content, MiniPlayerDelegate& delegate) override
    {
        return gtk::open_mini_player(identity, placement, content, delegate);
    }

    std::unique_ptr<SuspendInhibition> inhibit_suspend(
        const std::string& reason, std::function<void()> unavailable) override
    {
        return gtk::inhibit_suspend(reason, std::move(unavailable));
    }

private:
    void window_created(const std::shared_ptr<GtkWebWindow>&);
    static void set_hidden_page_throttling(WebKitWebView*, bool enabled);
    std::vector<std::shared_ptr<GtkWebWindow>> live_windows() const;
    bool has_window_menu(const std::shared_ptr<GtkWebWindow>&) const;
    void install_app_bar();

    // Copies the message into the result, because callers free their `GError` as they return. A
    // null error still gives a usable text.
    static Error error_of(const std::string& what, const GError* error)
    {
        return Error(what + ": " + (error ? error->message : "unknown error"));
    }

    // Answers one request in a single pass: the handler runs to completion, then its status,
    // headers and body are packed into a WebKit response. The handler therefore holds up the main
    // loop for as long as it takes.
    static void serve_uri_scheme(WebKitURISchemeRequest* request, gpointer data)
    {
        auto& handler = *static_cast<UriSchemeHandler*>(data);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        UriSchemeResponse answer = handler({ webkit_uri_scheme_request_get_uri(request), method ? method : "GET" });

        // `g_bytes_new` copies the body, so WebKit can go on reading the stream after `answer` is
        // gone.
        auto body = GBytesPtr(g_bytes_new(answer.body.data(), answer.body.size()));
        auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
        auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
        std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref> headers(
            soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
        for (const auto& [name, value] : answer.headers) {
            // WebKit takes the content type through its own setter, so the value goes there as
            // well as into the headers. Header names ignore case, hence `content-type` matches
            // too.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
            soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
        }
        // The response takes its own reference to the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), soup_message_headers_ref(headers.get()));
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    std::thread::id m_main_thread;
    // Null until `initialize` creates it; `run` and `quit` use it unchecked.
    GMainLoopPtr m_loop;
    std::unique_ptr<EngineBus> m_engine_bus;
    std::vector<guint> m_signal_sources;
    std::vector<std::string> m_page_scripts;
    std::vector<std::function<void()>> m_network_watchers;
    bool m_pages_kept_awake = false;

    PackageInfo m_package;
    // Weak, so that the list does not keep a closed window alive. Expired entries stay until the
    // next window is created, so read the list through `live_windows`.
    std::vector<std::weak_ptr<GtkWebWindow>> m_windows;
    std::shared_ptr<Menu> m_app_menu;
    MenuActivation m_app_activated;
    // The application menu is drawn in the window whose settings say it holds
    // it, unless that window has a menu of its own; its shortcuts work in
    // every window without one.
    std::unique_ptr<MenuBar> m_app_bar;
    // Holds at most one bar for a window, because `set_window_menu` erases the old bar before it
    // adds another.
    std::vector<std::unique_ptr<MenuBar>> m_window_bars;
    // On Linux these roles change nothing; they are kept for the record.
    std::shared_ptr<MenuItem> m_help_menu;
    std::shared_ptr<MenuItem> m_windows_menu;
};

// Menus and dialogs.

std::shared_ptr<GtkWebWindow> as_gtk_window(Window& window)
{
    // The window must already be owned by a `shared_ptr`, or `shared_from_this` throws. Another
    // kind of window gives null, which the menu methods report as an error and the About panel
    // treats as having no icon.
    return std::dynamic_pointer_cast<GtkWebWindow>(window.shared_from_this());
}

void GtkPlatform::window_created(const std::shared_ptr<GtkWebWindow>& window)
{
    std::erase_if(m_windows, [](const auto& weak) { return weak.expired(); });
    // Listed before the menu is looked at, because `install_app_bar` searches the list for the
    // window that holds the bar.
    m_windows.push_back(window);
    if (!m_app_menu)
        return;
    // The holder may come after other windows. If A opens first and the holder B second, A gets
    // nothing at its own creation; the rebuild for B then places the bar in B and shares its
    // shortcuts with A.
    if (window->holds_app_menu())
        install_app_bar();
    else if (m_app_bar)
        m_app_bar->share_shortcuts_with(window);
}

void GtkPlatform::set_pages_kept_awake(bool awake)
{
    m_pages_kept_awake = awake;
    for (const auto& window : live_windows())
        set_hidden_page_throttling(window->web_view(), !awake);
}

void GtkPlatform::set_hidden_page_throttling(WebKitWebView* view, bool enabled)
{
    // WebKitGTK slows a hidden page's timers to one tick a second and less;
    // a page that plays music must keep its pace while its window is hidden.
    static constexpr const char* switches[]
        = { "HiddenPageDOMTimerThrottling", "HiddenPageDOMTimerThrottlingAutoIncreases" };
    // The switches are looked up by identifier in the engine's own list, so a WebKit that lacks
    // one of them simply matches nothing.
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const char* name : switches) {
            if (g_str_equal(webkit_feature_get_identifier(feature), name)) {
                // Turning throttling back on returns to the engine's default instead of forcing
                // it: a switch that is off by default stays off, and `enabled` false turns it off
                // in either case.
                webkit_settings_set_feature_enabled(
                    settings, feature, enabled && webkit_feature_get_default_value(feature));
            }
        }
    }
}

// Hands out strong references, so the windows outlast the caller's loop. A window can still be
// owned somewhere after its GTK side was destroyed, which is why an unexpired pointer alone is not
// enough.
std::vector<std::shared_ptr<GtkWebWindow>> GtkPlatform::live_windows() const
{
    std::vector<std::shared_ptr<GtkWebWindow>> live;
    for (const auto& weak : m_windows) {
        if (auto window = weak.lock(); window && !window->is_destroyed())
            live.push_back(std::move(window));
    }
    return live;
}

// A bar whose window is gone answers null, which equals no live window.
bool GtkPlatform::has_window_menu(const std::shared_ptr<GtkWebWindow>& window) const
{
    return std::any_of(
        m_window_bars.begin(), m_window_bars.end(), [&](const auto& bar) { return bar->window() == window; });
}

// Starts from nothing each time, so callers need not know what was there before. The old bar goes
// first because a window's slot holds one bar. No bar results without a menu, without a holder, or
// when the holder has a menu of its own.
void GtkPlatform::install_app_bar()
{
    m_app_bar.reset();
    if (!m_app_menu)
        return;
    auto windows = live_windows();
    auto holder
        = std::find_if(windows.begin(), windows.end(), [](const auto& window) { return window->holds_app_menu(); });
    if (holder == windows.end() || has_window_menu(*holder))
        return;
    m_app_bar = std::make_unique<MenuBar>(m_app_menu, *holder, m_app_activated, *this);
    // With A as holder, B with its own menu and C with none, the bar sits in A, and A and C are
    // passed on for its shortcuts while B keeps to its own.
    for (const auto& window : windows) {
        if (!has_window_menu(window))
            m_app_bar->share_shortcuts_with(window);
    }
}

// A null menu removes the application bar, since the rebuild drops the old bar and then stops.
Result<void> GtkPlatform::set_app_menu(std::shared_ptr<Menu> menu, MenuActivation activated)
{
    m_app_menu = std::move(menu);
    m_app_activated = std::move(activated);
    install_app_bar();
    return {};
}

Result<void> GtkPlatform::set_window_menu(Window& window, std::shared_ptr<Menu> menu, MenuActivation activated)
{
    auto gtk_window = as_gtk_window(window);
    if (!gtk_window)
        return Error("window `" + window.label() + "` is not a GTK window");
    // The window's slot holds one bar: the application menu's leaves it first.
    if (m_app_bar && m_app_bar->window() == gtk_window)
        m_app_bar.reset();
    // Also sweeps out bars whose window has gone, which nothing else removes from the list.
    std::erase_if(m_window_bars, [&](const auto& bar) {
        auto owner = bar->window();
        return !owner || owner == gtk_window;
    });
    if (menu) {
        m_window_bars.push_back(std::make_unique<MenuBar>(std::move(menu), gtk_window, std::move(activated), *this));
    }
    // Runs for a null menu too: if the window that just lost its own menu is the holder, the
    // application menu returns to it. Otherwise the rebuild renews which windows share the
    // shortcuts.
    install_app_bar();
    return {};
}

Result<void> GtkPlatform::popup_menu(
    Window& window, std::shared_ptr<Menu> menu, std::optional<MenuPosition> position, MenuActivation activated)
{
    auto gtk_window = as_gtk_window(window);
    if (!gtk_window)
        return Error("window `" + window.label() + "` is not a GTK window");
    return gtk::popup_menu(std::move(menu), gtk_window, position, std::move(activated), *this);
}

Result<void> GtkPlatform::set_help_menu(std::shared_ptr<MenuItem> submenu)
{
    m_help_menu = std::move(submenu);
    return {};
}

Result<void> GtkPlatform::set_windows_menu(std::shared_ptr<MenuItem> submenu)
{
    m_windows_menu = std::move(submenu);
    return {};
}

void GtkPlatform::show_about_panel(Window* icon_source)
{
    auto window = icon_source ? as_gtk_window(*icon_source) : nullptr;
    // Borrowed from the window; the dialog takes its own reference when the logo is set.
    GdkPixbuf* logo = window ? gtk_window_get_icon(window->gtk_window()) : nullptr;
    // Like the other dialogs it stands alone and closes itself.
    GtkWidget* about = gtk_about_dialog_new();
    if (logo)
        gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), logo);
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), m_package.name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), m_package.version.c_str());
    // GTK sends `response` when the dialog is closed through the window manager as well as by a
    // button, so this one handler covers both. GTK owns the top-level until it is destroyed, so no
    // pointer is kept.
    g_signal_connect(about, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }), nullptr);
    gtk_widget_show(about);
}

}

// The result is not initialised yet: the caller must run `initialize` before it creates windows or
// enters the loop.
std::unique_ptr<Platform> create_platform()
{
    return std::make_unique<GtkPlatform>();
}

}
