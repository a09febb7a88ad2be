#pragma once

// The running application behind every AppHandle. Internal to the window
// shell: the program sees it only through AppHandle and Builder.

#include "macos/appkit.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "shell/platform.h"
#include "shell/resource_table.h"
#include "shell/service.h"
#include "shell/state_registry.h"
#include "shell/task_runner.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::shell {

class AppCore final : public WindowObserver, public std::enable_shared_from_this<AppCore> {
public:
    explicit AppCore(std::unique_ptr<Platform> platform)
        : m_platform(std::move(platform))
    {
    }

    Result<void> run(Context);

    void window_event(Window&, const WindowEvent&) override;
    void page_load(Window&, const PageLoad&) override;
    void page_call(Window&, PageCall) override;
    bool page_load_failed(Window&, const PageLoadFailure&) override;
    void web_process_ended(Window&, WebProcessEnd) override;
    void reload_requested(Window&) override;
    bool navigation_requested(Window&, const NavigationRequest&) override;
    bool download_requested(Window&, const DownloadRequest&) override;
    bool script_dialog_requested(Window&) override;
    void script_dialog_closed(Window&) override;
    bool pointer_lock_requested(Window&) override;

    // Standard items (standard_actions.cpp). Main thread only.
    // The user chose the item in a menu that `shown_in` shows (null for
    // none): its action is for the window in use.
    void standard_item_chosen(StandardItem, Window* shown_in);
    // Carries out the item's action for `target`, the window in use; null
    // when there is none.
    void standard_action(StandardItem, Window* target);
    // Shows again the windows that the standard Hide action hid, if they
    // still exist.
    void unhide();
    std::optional<WindowSettings> popup_requested(Window& opener, const PopupRequest&) override;
    void popup_opened(const std::shared_ptr<Window>&) override;
    std::optional<DesktopNotification> notification_requested(Window&, const PageNotification&) override;
    void notification_activated(Window&) override;
    void menu_event(const std::string& item_id);

    // Routes one call: a program command to the command handler, a service
    // operation through the access check to its service.
    void dispatch(Invoke&);

    // Page listeners for events, by event name and web view label.
    void add_listener(const std::string& event, const std::string& label, std::int64_t id);
    void remove_listener(const std::string& event, const std::string& label, std::int64_t id);
    // Sends an event to the pages that listen for it; to one web view when a target is given.
    void emit(const std::string& event, const nlohmann::json& payload, const std::string* target = nullptr);

    Result<std::shared_ptr<Window>> create_window(const WindowSettings&);
    std::shared_ptr<Window> get_window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    Platform& platform() { return *m_platform; }
    const Context& context() const { return m_context; }
    StateRegistry& registry() { return m_registry; }
    ResourceTable& resources() { return m_resources; }
    TaskRunner& tasks() { return m_tasks; }
    void request_restart() { m_restart_requested = true; }

    std::vector<std::unique_ptr<Service>> services;
    std::vector<std::pair<std::string, UriSchemeHandler>> uri_schemes;
    SetupHandler setup;
    MenuEventHandler menu_handler;
    CommandHandler command_handler;
    WindowEventHandler window_handler;
    PageLoadHandler page_load_handler;
    PopupHandler popup_handler;
    DownloadHandler download_handler;
    NotificationOrigins notification_origins;
    NotificationHandler notification_handler;
    NotificationActivatedHandler notification_activated_handler;

private:
    AppHandle handle() { return AppHandle(shared_from_this()); }
    void on_ready();
    void keep_pages_awake_with_app_nap();
    void forget_listeners(const std::string& label);

    std::unique_ptr<Platform> m_platform;
    // Posts through the platform, so it goes before it.
    TaskRunner m_tasks { *m_platform };
    Context m_context;
    StateRegistry m_registry;
    ResourceTable m_resources;
    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> m_windows;
    std::optional<Error> m_setup_error;
    std::mutex m_listeners_mutex;
    // event -> web view label -> listener ids
    std::map<std::string, std::map<std::string, std::set<std::int64_t>>> m_listeners;
    std::atomic<bool> m_restart_requested = false;
    // The windows the last Hide hid, by label, until the application is shown.
    std::vector<std::weak_ptr<Window>> m_hidden_by_hide;
    // Keeps the platform's pages awake while an activity holds off App Nap.
    macos::NSProcessInfo::ActivityWatch m_activity_watch;
    // Pop-ups are labelled "popup-1", "popup-2", ... in the order they open.
    std::uint64_t m_popups_opened = 0;
    PopupActions m_popup_actions;
};

}
