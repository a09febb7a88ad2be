/*
 * Opens, sizes, shows and closes the windows that pages ask for. WebKit's `create` signal puts the
 * request to the opener's observer, which refuses by returning no settings; otherwise a hidden
 * window is built that reports to the same observer. `ready-to-show` then fits that window to the
 * page's wish and the screen and shows it. The handlers receive their window as a bare pointer, so
 * it must stay alive while its view can still emit signals.
 */
#include "shell/gtk/gtk_popups.h"

#include "shell/gtk/gtk_window.h"

namespace tessaly::shell::gtk {

namespace {

GtkWidget* popup_on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self)
{
    auto& opener = *static_cast<GtkWebWindow*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    PopupRequest request { uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE,
        opener.latest_user_action() };
    // Returning null below tells WebKit that no window opens.
    auto settings = opener.observer().popup_requested(opener, request);
    if (!settings)
        return nullptr;
    // Shown by "ready-to-show", once WebKit knows the size the page asked for.
    settings->visible = false;
    // WebKit requires the view returned from `create` to be related to the one that asked, so
    // `view` goes along.
    auto popup
        = GtkWebWindow::create(*settings, opener.page_scripts(), opener.shell_platform(), opener.observer(), view);
    opener.add_popup(popup);
    opener.observer().popup_opened(popup);
    return GTK_WIDGET(popup->web_view());
}

// The work area of the monitor the pointer is on, where the window manager
// puts a new centred window; the primary monitor's without a pointer.
LogicalSize popup_screen_area(GtkWidget* widget)
{
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    // Wayland names no primary monitor, so the first one stands in. With no monitor at all the
    // caller gets an empty size.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return {};
    GdkRectangle area {};
    gdk_monitor_get_workarea(monitor, &area);
    return { static_cast<double>(area.width), static_cast<double>(area.height) };
}

void popup_on_ready_to_show(WebKitWebView* view, gpointer self)
{
    auto& popup = *static_cast<GtkWebWindow*>(self);
    GtkWindow* window = popup.gtk_window();
    if (popup.fit_size()) {
        GdkRectangle geometry {};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
        std::optional<LogicalSize> requested;
        // A request of 0 by 0 counts as none, while 400 by 0 is passed on as it is, leaving the
        // missing side to `fit_size`.
        if (geometry.width > 0 || geometry.height > 0)
            requested = LogicalSize { static_cast<double>(geometry.width), static_cast<double>(geometry.height) };
        auto size = popup.fit_size()(requested, popup_screen_area(GTK_WIDGET(window)));
        gtk_window_resize(window, static_cast<int>(size.width), static_cast<int>(size.height));
    }
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
}

void popup_on_close(WebKitWebView*, gpointer self)
{
    // window.close() really closes a pop-up: its web view goes with it.
    gtk_widget_destroy(GTK_WIDGET(static_cast<GtkWebWindow*>(self)->gtk_window()));
}

void popup_on_title(WebKitWebView* view, GParamSpec*, gpointer self)
{
    const char* title = webkit_web_view_get_title(view);
    // A page without a title leaves the window's present one in place.
    if (title && *title)
        gtk_window_set_title(static_cast<GtkWebWindow*>(self)->gtk_window(), title);
}

}

void connect_popup_signals(GtkWebWindow& window, bool title_follows_page, bool is_popup)
{
    WebKitWebView* view = window.web_view();
    // Connected for pop-ups too, so a pop-up's page can ask for further windows.
    g_signal_connect(view, "create", G_CALLBACK(popup_on_create), &window);
    if (is_popup) {
        g_signal_connect(view, "ready-to-show", G_CALLBACK(popup_on_ready_to_show), &window);
        g_signal_connect(view, "close", G_CALLBACK(popup_on_close), &window);
    }
    if (title_follows_page)
        g_signal_connect(view, "notify::title", G_CALLBACK(popup_on_title), &window);
}

}
