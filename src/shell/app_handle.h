#pragma once

// The shareable reference to the running application: handlers receive one,
// background tasks keep their own copy. Copies are cheap.
//
// Thread safety: everything is safe from any thread, except create_window(),
// which is main-thread only. monitors() from another thread waits for the
// main thread.

#include "shell/geometry.h"
#include "shell/media_player.h"
#include "shell/menu.h"
#include "shell/mini_player.h"
#include "shell/resource_table.h"
#include "shell/result.h"
#include "shell/state_registry.h"
#include "shell/status_item.h"
#include "shell/suspend_inhibition.h"
#include "shell/task_runner.h"
#include "shell/window_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell {

class AppCore;
class Window;
struct AutostartRequest;
struct Context;

class WeakAppHandle;

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core)
        : m_core(std::move(core))
    {
    }

    std::shared_ptr<Window> get_window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // Creates a window with its web view; services see it as created.
    Result<std::shared_ptr<Window>> create_window(const WindowSettings&) const;

    Result<std::vector<Monitor>> monitors() const;

    // Queues work for the main thread; never waits for it.
    void post(std::function<void()> work) const;
    // Queues work for the main thread once `delay` has passed.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) const;

    // Calls `changed` on the main thread whenever the desktop reports that the
    // network changed. Main thread only.
    void watch_network(std::function<void()> changed) const;

    // Runs `work(stop_token)` as a task of the application's runner and hands
    // its Result to `on_done` on the main thread (TaskRunner::run).
    template<typename Work>
    void run(std::string name, Work work) const
    {
        tasks().run(std::move(name), std::move(work));
    }
    template<typename Work, typename Done>
    void run(std::string name, Work work, Done on_done) const
    {
        tasks().run(std::move(name), std::move(work), std::move(on_done));
    }
    TaskRunner& tasks() const;

    // A reference that does not keep the application alive, for work that
    // may outlive it (a timer, a watch, a menu's handler).
    WeakAppHandle weak() const;

    // Shows again the windows that the standard Hide action hid. Posted to
    // the main thread when called from another.
    void unhide() const;

    // Ends the event loop; the exit event follows and the process ends with status 0.
    void exit() const;

    // Like exit(), then starts the program again with the same arguments.
    void restart() const;

    // Sends an event to every page that listens for it, or to one web view.
    void emit(const std::string& event, const nlohmann::json& payload) const;
    void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) const;

    const Context& context() const;

    // Objects pages hold by resource id.
    ResourceTable& resources() const;

    // Hands a URL to the desktop's default handler for it; does not wait for
    // the handler. Safe from any thread.
    Result<void> open_url(const std::string& url) const;
    // Brings the window's page back as the desktop's reload keys do. Main
    // thread only.
    void reload_page(Window&) const;
    // Shows a file in the desktop's file manager.
    Result<void> reveal_path(const std::string& path) const;

    // Menus (defined in app_menus.cpp). Off the main thread the request is
    // posted and not awaited; the Result then only says whether it could be.
    // Installs the application menu, replacing the one before (null removes
    // it); the menu-event handler receives the choices of its own items.
    Result<void> set_app_menu(std::shared_ptr<Menu>) const;
    // Installs a menu in one window; its items report only to their own
    // activation handlers.
    Result<void> set_window_menu(const std::string& window_label, std::shared_ptr<Menu>) const;
    // Opens a menu over a window, at the position or at the pointer.
    Result<void> popup_menu(
        const std::string& window_label, std::shared_ptr<Menu>, std::optional<MenuPosition> = {}) const;
    // Gives a submenu the role of the Help or the Window menu.
    Result<void> set_help_menu(std::shared_ptr<MenuItem> submenu) const;
    Result<void> set_windows_menu(std::shared_ptr<MenuItem> submenu) const;

    // Offers the application to the desktop's media controls; nothing when the
    // desktop has none. The delegate must outlive the export. Main thread only.
    std::unique_ptr<MediaPlayerExport> export_media_player(const MediaPlayerIdentity&, MediaPlayerDelegate&) const;
    // Shows the application's icon and its menu in the panel's status area;
    // nothing without a session bus. The delegate must outlive the export.
    // Main thread only.
    std::unique_ptr<StatusItemExport> export_status_item(
        const StatusItemIdentity&, const StatusItemContent&, StatusItemDelegate&) const;
    // Asks the desktop's Background portal to start the program at login, or
    // not; `done` runs on the main thread with the answer. Main thread only.
    void request_autostart(const AutostartRequest&, std::function<void(Result<bool>)> done) const;
    // Opens the mini player's native window; nothing when the toolkit cannot.
    // The delegate must outlive the window. Main thread only.
    std::unique_ptr<MiniPlayerWindow> open_mini_player(
        const MiniPlayerIdentity&, const MiniPlayerPlacement&, const MiniPlayerContent&, MiniPlayerDelegate&) const;
    // Keeps the computer from suspending while idle until the handle is
    // dropped; `unavailable` runs on the main thread when the desktop cannot
    // be asked. Main thread only.
    std::unique_ptr<SuspendInhibition> inhibit_suspend(
        const std::string& reason, std::function<void()> unavailable) const;

    template<typename T>
    std::shared_ptr<T> state() const
    {
        return registry().try_get<T>();
    }

    // For the window shell's own services.
    AppCore& core() const { return *m_core; }

private:
    const StateRegistry& registry() const;

    std::shared_ptr<AppCore> m_core;
};

class WeakAppHandle {
public:
    WeakAppHandle() = default;
    explicit WeakAppHandle(std::weak_ptr<AppCore> core)
        : m_core(std::move(core))
    {
    }

    // The application, while it still exists.
    std::optional<AppHandle> lock() const
    {
        if (auto core = m_core.lock())
            return AppHandle(std::move(core));
        return std::nullopt;
    }

private:
    std::weak_ptr<AppCore> m_core;
};

}
