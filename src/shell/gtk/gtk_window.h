#pragma once

// A GtkWindow holding one WebKitWebView. Its parts live in files by concern:
// gtk_window.cpp makes it and follows the window system, gtk_window_calls.cpp
// answers the core's requests and queries, gtk_window_bridge.cpp carries the
// script bridge, gtk_window_menu_bar.cpp keeps the menu-bar slot.

#include "shell/gtk/gobject_ptr.h"
#include "shell/platform.h"
#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::shell::gtk {

class GtkWebWindow final : public Window {
public:
    // Only create() can make the key, so every window is owned by a
    // shared_ptr before its signals can reach the observer.
    class Key {
        friend class GtkWebWindow;
        Key() = default;
    };

    // A window whose page another page opened gets a web view related to
    // the opener's, so that the two share a session and window.opener.
    static std::shared_ptr<GtkWebWindow> create(const WindowSettings&, const std::vector<std::string>& page_scripts,
        Platform&, WindowObserver&, WebKitWebView* related_view = nullptr);
    GtkWebWindow(Key, const WindowSettings&, Platform&, WindowObserver&);
    ~GtkWebWindow() override;

    // For the menu code (gtk_menu.cpp): the toplevel, the web view, and the
    // slot for a menu bar above the web view (gtk_window_menu_bar.cpp). The
    // bar's owner keeps it; the window only places it, and a null bar empties
    // the slot.
    GtkWindow* gtk_window() const { return m_window.get(); }
    WebKitWebView* web_view() const { return m_web_view; }
    void set_menu_bar(GtkWidget* bar);

    // The load under way failed: its end is not a page that finished loading.
    void mark_load_failed() { m_load_failed = true; }
    // For the page-fault, pop-up and notification wiring (gtk_page_faults.cpp,
    // gtk_popups.cpp, gtk_notifications.cpp).
    WindowObserver& observer() const { return m_observer; }
    Platform& shell_platform() const { return platform(); }
    const std::vector<std::string>& page_scripts() const { return m_page_scripts; }
    const WindowSettings::FitSize& fit_size() const { return m_fit_size; }
    // A window whose page this window's page opened.
    void add_popup(const std::shared_ptr<GtkWebWindow>& popup) { m_popups.push_back(popup); }
    // Whether the application menu is drawn here (gtk_platform.cpp).
    bool holds_app_menu() const { return m_holds_app_menu; }
    // The user's latest click or key press in the page; nothing before the first.
    std::optional<UserAction> latest_user_action() const;
    // The top document's answer at `url` becomes a download (an attachment):
    // the download that follows is the top document's, not a frame's.
    void expect_top_document_download(std::string url);
    bool take_top_document_download(const std::string& url);

private:
    // Making the window, and what the window system and the web view report (gtk_window.cpp).
    void build(const WindowSettings&, WebKitWebView* related_view);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_focus_event(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_user_action(GtkWidget*, GdkEvent*, gpointer self);
    int scale() const;
    GdkWindow* toplevel_gdk_window() const { return gtk_widget_get_window(GTK_WIDGET(m_window.get())); }

    // The script bridge's transport and the window keys (gtk_window_bridge.cpp).
    static std::string new_bridge_key();
    void install_bridge(const std::vector<std::string>& page_scripts, const std::optional<std::string>& origin);
    void remove_bridge();
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    // Tells the document just committed in this view which window it is in.
    void hand_key_to_document();
    // The window whose bridge holds `key`: this one, or one of the pop-ups
    // it opened (and theirs); null when none does.
    GtkWebWindow* window_with_key(const std::string& key);

    // The menu-bar slot (gtk_window_menu_bar.cpp).
    // The height the menu bar takes inside the window; 0 without one.
    int menu_bar_height() const;
    // How tall the page may be for the window and its menu bar to fit in the
    // work area of its monitor, in logical pixels; nothing without a monitor.
    std::optional<int> page_height_room() const;

    // The window's requests and queries (gtk_window_calls.cpp).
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

    WindowObserver& m_observer;
    // The toplevel belongs to GTK; ours is an extra reference so the pointer
    // stays valid until we let go of it, also after GTK destroyed the window.
    GObjectPtr<GtkWindow> m_window;
    WebKitWebView* m_web_view = nullptr;
    // The window's child: the menu bar, if any, above the web view.
    GtkWidget* m_content_box = nullptr;
    GtkWidget* m_menu_bar = nullptr;
    // The page size (logical pixels) last asked for, until the window system
    // has carried it out: until then the window's own size is the old one.
    std::optional<std::pair<int, int>> m_requested_content;
    GObjectPtr<WebKitUserContentManager> m_content;
    bool m_load_failed = false;
    bool m_minimizable = true;
    bool m_maximizable = true;
    // GTK can ask the window manager to keep a window above others but cannot
    // tell whether it does, so the window remembers what it asked for.
    bool m_always_on_top = false;
    bool m_holds_app_menu = false;
    std::function<bool(const std::string&)> m_navigation_handler;
    std::vector<std::string> m_page_scripts;
    std::vector<std::weak_ptr<GtkWebWindow>> m_popups;
    WindowSettings::FitSize m_fit_size;
    // A random key handed to the bridge's world of each document this view
    // shows; the calls of those documents carry it.
    std::string m_bridge_key;
    std::uint64_t m_user_actions = 0;
    std::uint32_t m_last_action_time = 0;
    UserAction::Clock::time_point m_last_action_at;
    std::vector<std::string> m_top_document_downloads;
    GdkWindowState m_state = static_cast<GdkWindowState>(0);
    std::optional<PhysicalPosition> m_last_position;
    std::optional<PhysicalSize> m_last_size;
};

}
