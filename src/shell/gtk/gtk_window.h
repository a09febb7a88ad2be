#pragma once

// A GtkWindow holding one WebKitWebView.

#include "shell/gtk/gobject_ptr.h"
#include "shell/platform.h"
#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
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

    static std::shared_ptr<GtkWebWindow> create(
        const WindowSettings&, const std::vector<std::string>& page_scripts, Platform&, WindowObserver&);
    GtkWebWindow(Key, const WindowSettings&, Platform&, WindowObserver&);
    ~GtkWebWindow() override;

private:
    void build(const WindowSettings&, const std::vector<std::string>& page_scripts);
    void install_bridge(const std::vector<std::string>& page_scripts);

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

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_focus_event(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);

    Result<void> alive() const;
    int scale() const;

    WindowObserver& m_observer;
    // The toplevel belongs to GTK; ours is an extra reference so the pointer
    // stays valid until we let go of it, also after GTK destroyed the window.
    GObjectPtr<GtkWindow> m_window;
    WebKitWebView* m_web_view = nullptr;
    GObjectPtr<WebKitUserContentManager> m_content;
    bool m_destroyed = false;
    bool m_minimizable = true;
    bool m_maximizable = true;
    GdkWindowState m_state = static_cast<GdkWindowState>(0);
    std::optional<PhysicalPosition> m_last_position;
    std::optional<PhysicalSize> m_last_size;
};

}
