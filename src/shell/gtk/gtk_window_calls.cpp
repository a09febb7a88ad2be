#include "shell/gtk/gtk_monitor.h"
#include "shell/gtk/gtk_window.h"

#include <algorithm>

// The window's requests and queries: what the core's Window asks of the
// backend, on the main thread, while the window exists.

namespace tessaly::shell::gtk {

Result<void> GtkWebWindow::show_impl()
{
    gtk_widget_show_all(GTK_WIDGET(m_window.get()));
    return {};
}

Result<void> GtkWebWindow::hide_impl()
{
    gtk_widget_hide(GTK_WIDGET(m_window.get()));
    return {};
}

Result<void> GtkWebWindow::set_focus_impl()
{
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window.get())) || (m_state & GDK_WINDOW_STATE_ICONIFIED))
        return {};
    gtk_window_present(m_window.get());
    return {};
}

Result<void> GtkWebWindow::close_impl()
{
    gtk_window_close(m_window.get());
    return {};
}

Result<void> GtkWebWindow::evaluate_script_impl(const std::string& script)
{
    webkit_web_view_evaluate_javascript(
        m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkWebWindow::reload_impl()
{
    webkit_web_view_reload(m_web_view);
    return {};
}

Result<void> GtkWebWindow::load_url_impl(const std::string& url)
{
    webkit_web_view_load_uri(m_web_view, url.c_str());
    return {};
}

Result<void> GtkWebWindow::minimize_impl()
{
    gtk_window_iconify(m_window.get());
    return {};
}

Result<void> GtkWebWindow::unminimize_impl()
{
    // Also for a hidden window: GTK remembers that it was minimised when it
    // was hidden and would map it minimised again at the next show.
    gtk_window_deiconify(m_window.get());
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window.get())) || !(m_state & GDK_WINDOW_STATE_ICONIFIED))
        return {};
    // The window manager reports the new state only once it has acted, so a
    // focus request right after this would still find the window minimised
    // and do nothing; presenting it now asks for both at once, as a task
    // list's click does (_NET_ACTIVE_WINDOW).
    gtk_window_present(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_outer_position_impl(PhysicalPosition position)
{
    gtk_window_move(m_window.get(), position.x / scale(), position.y / scale());
    return {};
}

Result<void> GtkWebWindow::set_inner_size_impl(PhysicalSize size)
{
    auto width = static_cast<int>(size.width) / scale();
    auto content_height = static_cast<int>(size.height) / scale();
    m_requested_content = std::pair { width, content_height };
    gtk_window_resize(m_window.get(), width, content_height + menu_bar_height());
    return {};
}

Result<void> GtkWebWindow::set_min_inner_size_impl(PhysicalSize size)
{
    // The page's minimum; the window's is that and the menu bar above it.
    gtk_widget_set_size_request(
        GTK_WIDGET(m_web_view), static_cast<int>(size.width) / scale(), static_cast<int>(size.height) / scale());
    return {};
}

Result<void> GtkWebWindow::set_maximized_impl(bool maximized)
{
    if (maximized)
        gtk_window_maximize(m_window.get());
    else
        gtk_window_unmaximize(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_fullscreen_impl(bool fullscreen)
{
    if (fullscreen)
        gtk_window_fullscreen(m_window.get());
    else
        gtk_window_unfullscreen(m_window.get());
    return {};
}

Result<void> GtkWebWindow::set_decorations_impl(bool decorations)
{
    gtk_window_set_decorated(m_window.get(), decorations);
    return {};
}

Result<void> GtkWebWindow::set_title_impl(const std::string& title)
{
    gtk_window_set_title(m_window.get(), title.c_str());
    return {};
}

Result<void> GtkWebWindow::start_dragging_impl()
{
    if (!gtk_widget_get_realized(GTK_WIDGET(m_window.get())))
        return Error("window `" + label() + "` is not realized");
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window.get())));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Error("there is no pointer to drag the window with");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // A page asks for the drag from its own mouse-down handler, whose event
    // reached the web process long before this call, so GTK usually has no
    // current event here; its time stamp is then "now", which window
    // managers accept while the button is still down.
    gtk_window_begin_move_drag(m_window.get(), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

Result<PhysicalPosition> GtkWebWindow::inner_position_impl() const
{
    GdkWindow* gdk_window = toplevel_gdk_window();
    if (!gdk_window)
        return Error("window `" + label() + "` is not realized");
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    return PhysicalPosition { x * scale(), y * scale() };
}

Result<PhysicalPosition> GtkWebWindow::outer_position_impl() const
{
    // GTK answers for a hidden window with the place it would pick to show
    // it anew, not the place it left, which is the one worth reporting.
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get())) && m_last_position)
        return *m_last_position;
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window.get(), &x, &y);
    return PhysicalPosition { x * scale(), y * scale() };
}

Result<PhysicalSize> GtkWebWindow::inner_size_impl() const
{
    // The inner size is the page's: a menu bar inside the window is not part of it.
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window.get(), &width, &height);
    height = std::max(0, height - menu_bar_height());
    return PhysicalSize { static_cast<std::uint32_t>(width * scale()), static_cast<std::uint32_t>(height * scale()) };
}

Result<PhysicalSize> GtkWebWindow::outer_size_impl() const
{
    GdkWindow* gdk_window = toplevel_gdk_window();
    if (!gdk_window)
        return inner_size_impl();
    GdkRectangle frame {};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalSize { static_cast<std::uint32_t>(frame.width * scale()),
        static_cast<std::uint32_t>(frame.height * scale()) };
}

Result<double> GtkWebWindow::scale_factor_impl() const
{
    return static_cast<double>(scale());
}

Result<bool> GtkWebWindow::is_maximized_impl() const
{
    return gtk_window_is_maximized(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_minimized_impl() const
{
    return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWebWindow::is_fullscreen_impl() const
{
    return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkWebWindow::is_decorated_impl() const
{
    return gtk_window_get_decorated(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_resizable_impl() const
{
    return gtk_window_get_resizable(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_visible_impl() const
{
    return gtk_widget_get_visible(GTK_WIDGET(m_window.get())) != FALSE;
}

Result<bool> GtkWebWindow::is_focused_impl() const
{
    return gtk_window_is_active(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_maximizable_impl() const
{
    return m_maximizable;
}

Result<bool> GtkWebWindow::is_minimizable_impl() const
{
    return m_minimizable;
}

Result<bool> GtkWebWindow::is_closable_impl() const
{
    return gtk_window_get_deletable(m_window.get()) != FALSE;
}

Result<bool> GtkWebWindow::is_enabled_impl() const
{
    return gtk_widget_is_sensitive(GTK_WIDGET(m_window.get())) != FALSE;
}

Result<bool> GtkWebWindow::is_always_on_top_impl() const
{
    return m_always_on_top;
}

Result<Theme> GtkWebWindow::theme_impl() const
{
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(m_window.get()));
    gboolean prefers_dark = FALSE;
    g_autofree char* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
    // GTK_THEME overrides the theme the settings name, variant included.
    const char* forced = g_getenv("GTK_THEME");
    const char* name = forced && *forced ? forced : theme_name;
    return theme_from_settings(prefers_dark != FALSE, name ? name : "");
}

Result<std::optional<Monitor>> GtkWebWindow::current_monitor_impl() const
{
    GdkWindow* gdk_window = toplevel_gdk_window();
    if (!gdk_window)
        return std::optional<Monitor>();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor)
        return std::optional<Monitor>();
    return std::optional<Monitor>(to_monitor(monitor));
}

Result<std::string> GtkWebWindow::title_impl() const
{
    const char* title = gtk_window_get_title(m_window.get());
    return std::string(title ? title : "");
}

Result<void> GtkWebWindow::run_editing_command_impl(EditingCommand command)
{
    const char* name = nullptr;
    switch (command) {
    case EditingCommand::Undo:
        name = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case EditingCommand::Redo:
        name = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case EditingCommand::Cut:
        name = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case EditingCommand::Copy:
        name = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case EditingCommand::Paste:
        name = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case EditingCommand::SelectAll:
        name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    }
    webkit_web_view_execute_editing_command(m_web_view, name);
    return {};
}

Result<std::string> GtkWebWindow::url_impl() const
{
    const char* uri = webkit_web_view_get_uri(m_web_view);
    return std::string(uri ? uri : "");
}

}
