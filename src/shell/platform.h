#pragma once

// The backend side of the window shell: what a toolkit must provide. The core
// never calls a Platform directly; it goes through AppHandle and Window, which
// add the checks and the main-thread posting that every backend shares.

#include "shell/dialog.h"
#include "shell/download.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/media_player.h"
#include "shell/menu.h"
#include "shell/mini_player.h"
#include "shell/navigation.h"
#include "shell/notification.h"
#include "shell/popup.h"
#include "shell/result.h"
#include "shell/status_item.h"
#include "shell/suspend_inhibition.h"
#include "shell/uri_scheme.h"
#include "shell/user_action.h"
#include "shell/website_data.h"
#include "shell/window_settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

class Window;

// A call that a page made through the script bridge.
struct PageCall {
    std::string command;
    // The argument object's JSON text.
    std::string raw_args;
    // The address of the calling page, as the page's top frame knows it.
    std::string url;
    // The latest click or key press in the calling page's window.
    std::optional<UserAction> user_action;
    // Answers the call with the bridge's reply envelope, once, on the main thread.
    std::function<void(std::string reply)> reply;
};

// What a backend reports about the windows it created. Called on the main thread.
class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    virtual void window_event(Window&, const WindowEvent&) = 0;
    virtual void page_load(Window&, const PageLoad&) = 0;
    virtual void page_call(Window&, PageCall) = 0;
    // The window's top-level load failed. True when the program shows a page
    // of its own instead, so the web view must not show its error page.
    virtual bool page_load_failed(Window&, const PageLoadFailure&) { return false; }
    // The process that renders the window's page has ended.
    virtual void web_process_ended(Window&, WebProcessEnd) { }
    // The user pressed the desktop's reload key in the window.
    virtual void reload_requested(Window&) { }
    // The web view is about to navigate; false keeps the page it shows.
    virtual bool navigation_requested(Window&, const NavigationRequest&) { return true; }
    // A page started a download: true asks the user where to save it, false
    // refuses it before anything is written.
    virtual bool download_requested(Window&, const DownloadRequest&) { return false; }
    // A page called alert(): false returns it at once without showing it.
    virtual bool script_dialog_requested(Window&) { return true; }
    // The user closed an alert that script_dialog_requested let show.
    virtual void script_dialog_closed(Window&) { }
    // A page asked to lock the pointer (a game's mouse look).
    virtual bool pointer_lock_requested(Window&) { return false; }

    // A page asked for a window of its own: the settings to open it with, or
    // nothing to refuse it (window.open then returns null).
    virtual std::optional<WindowSettings> popup_requested(Window& /*opener*/, const PopupRequest&)
    {
        return std::nullopt;
    }
    // The backend opened the window popup_requested allowed.
    virtual void popup_opened(const std::shared_ptr<Window>&) { }

    // A page showed a notification: what to show on the desktop, or nothing
    // to drop it.
    virtual std::optional<DesktopNotification> notification_requested(Window&, const PageNotification&)
    {
        return std::nullopt;
    }
    // The user clicked a notification that the window's page showed.
    virtual void notification_activated(Window&) { }
};

// What to ask of the desktop's Background portal.
struct AutostartRequest {
    bool autostart = false;
    // The command to start at login, program first.
    std::vector<std::string> commandline;
    // Why, as the desktop may show it to the user.
    std::string reason;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string identifier;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Creates the event loop. Runs on the main thread before anything else; an
    // error here (no display, say) ends start-up.
    virtual Result<void> initialize(const PackageInfo&) = 0;

    // Serves a custom URL scheme to every web view. Called before any window exists.
    virtual void register_uri_scheme(const std::string& scheme, UriSchemeHandler) = 0;

    // Scripts to run in the page's own script world at the start of every
    // top-level document, in order; the first is the bridge's entry point,
    // which the backend's transport serves. Called before any window exists.
    virtual void set_page_scripts(std::vector<std::string> scripts) = 0;

    // Where every web view keeps what sites store (cookies beside the local
    // storage and IndexedDB the toolkit keeps under the program's name); the
    // backend also refuses third-party cookies. Called once, before any window
    // exists.
    virtual void set_website_data(const WebsiteData&) = 0;
    // The folder in which the web views keep what sites store; nothing when
    // they keep nothing. Main thread only, after initialize().
    virtual std::optional<std::string> website_data_folder() const = 0;
    // Which of the named elements the web view's media engine has. Safe from
    // any thread; it can take seconds when the engine first looks for them.
    virtual std::vector<std::string> available_media_elements(const std::vector<std::string>& names) = 0;
    // The origins ("scheme://host[:port]") whose pages may show notifications
    // without asking; every other origin is refused. Called before any window
    // exists; without a call no page may.
    virtual void set_notification_origins(std::vector<std::string> /*origins*/) { }

    // Creates a window with its web view and starts loading settings.url.
    // Main thread only.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowSettings&, WindowObserver&) = 0;

    // Runs the event loop on the calling (main) thread; calls on_ready once the
    // loop is running, and returns when quit() was called.
    virtual void run(std::function<void()> on_ready) = 0;

    // Ends the event loop. Safe from any thread.
    virtual void quit() = 0;

    // Queues work for the main thread, after whatever is already queued. Safe
    // from any thread, also from the main thread itself.
    virtual void post(std::function<void()> work) = 0;

    // Queues work for the main thread once `delay` has passed. Safe from any thread.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // Calls `changed` on the main thread whenever the desktop reports that the
    // network changed (a link came up, a connection was made). Main thread only.
    virtual void watch_network(std::function<void()> changed) = 0;

    // Safe from any thread.
    virtual bool is_main_thread() const = 0;

    // The connected monitors. Main thread only.
    virtual std::vector<Monitor> monitors() const = 0;
    // The monitor the desktop names as primary; nothing when it names none.
    // Main thread only.
    virtual std::optional<Monitor> primary_monitor() const = 0;
    // Where the mouse pointer is, in physical desktop coordinates. Main thread only.
    virtual Result<PhysicalPosition> cursor_position() const = 0;

    // Hands a URL to the desktop's default handler without waiting for it.
    // Safe from any thread.
    virtual Result<void> open_url(const std::string& url) = 0;
    // Shows a file in the desktop's file manager. Safe from any thread.
    virtual Result<void> reveal_path(const std::string& path) = 0;

    // Menus. Main thread only. The backend draws the menu and follows its
    // changes, and reports every choice to `activated`, standard items
    // included: what an item does is the core's to decide. Each call replaces
    // what the same call installed before; a null menu removes it.
    virtual Result<void> set_app_menu(std::shared_ptr<Menu>, MenuActivation activated) = 0;
    virtual Result<void> set_window_menu(Window&, std::shared_ptr<Menu>, MenuActivation activated) = 0;
    // Opens the menu at the position, or at the pointer, and returns at once.
    virtual Result<void> popup_menu(
        Window&, std::shared_ptr<Menu>, std::optional<MenuPosition>, MenuActivation activated)
        = 0;
    // The submenus that have the Help and the Window menu's role.
    virtual Result<void> set_help_menu(std::shared_ptr<MenuItem> submenu) = 0;
    virtual Result<void> set_windows_menu(std::shared_ptr<MenuItem> submenu) = 0;

    // Dialogs, standing alone, not attached to a window. Main thread only;
    // they return at once and `done` runs on the main thread with the answer.
    virtual void show_message_dialog(const MessageDialog&, std::function<void(MessageAnswer)> done) = 0;
    virtual void show_open_dialog(const OpenDialog&, std::function<void(std::vector<std::string>)> done) = 0;
    virtual void show_save_dialog(const SaveDialog&, std::function<void(std::optional<std::string>)> done) = 0;
    // Shows the desktop's standard About panel with the name and version
    // given to initialize(), and the window's icon when a window with one is
    // given. It stands alone and closes itself. Main thread only.
    virtual void show_about_panel(Window* icon_source) = 0;

    // Keeps the pages of every web view, also those made later, at full pace
    // while their window is hidden, or lets the toolkit slow their timers
    // down again, as it does by default. Main thread only.
    virtual void set_pages_kept_awake(bool) = 0;

    // Offers the application to the desktop's media controls and media keys
    // (MPRIS on the session bus). Nothing when the desktop has none: the
    // program then runs without them. The delegate must outlive the export.
    // Main thread only.
    virtual std::unique_ptr<MediaPlayerExport> export_media_player(const MediaPlayerIdentity&, MediaPlayerDelegate&)
        = 0;

    // Shows the application's icon with its menu in the panel's status area
    // (a StatusNotifierItem on Linux), now and whenever a panel that hosts
    // such icons appears again. Nothing when the desktop has no session bus.
    // Quiet while no panel hosts it. The delegate must outlive the export.
    // Main thread only.
    virtual std::unique_ptr<StatusItemExport> export_status_item(
        const StatusItemIdentity&, const StatusItemContent&, StatusItemDelegate&)
        = 0;

    // Asks the desktop to start the program with the session, or no longer,
    // through the Background portal: the way for a program in a sandbox
    // (Flatpak), whose autostart folder the host never reads. `done` runs on
    // the main thread with whether the desktop will start it, or why it could
    // not be asked or refused. Main thread only.
    virtual void request_autostart(const AutostartRequest&, std::function<void(Result<bool>)> done) = 0;

    // Opens the mini player's native window with its content, at the
    // placement; nothing when the toolkit cannot make one. The delegate must
    // outlive the window. Main thread only.
    virtual std::unique_ptr<MiniPlayerWindow> open_mini_player(
        const MiniPlayerIdentity&, const MiniPlayerPlacement&, const MiniPlayerContent&, MiniPlayerDelegate&)
        = 0;

    // Asks the desktop not to suspend the computer while the user is idle,
    // for `reason`, until the handle is dropped; the screen may still lock.
    // When the desktop offers no way to ask, `unavailable` runs on the main
    // thread, possibly later. Main thread only.
    virtual std::unique_ptr<SuspendInhibition> inhibit_suspend(
        const std::string& reason, std::function<void()> unavailable)
        = 0;
};

}
