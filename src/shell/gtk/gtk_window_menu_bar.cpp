#include "shell/gtk/gtk_monitor.h"
#include "shell/gtk/gtk_window.h"

#include <algorithm>
#include <tuple>

// The slot above the web view where a menu bar goes (gtk_menu.cpp owns the
// bar), and how it keeps the page's size within the work area.

namespace tessaly::shell::gtk {

void GtkWebWindow::set_menu_bar(GtkWidget* bar)
{
    if (is_destroyed() || bar == m_menu_bar)
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window.get(), &width, &height);
    int content_height = height - menu_bar_height();
    if (m_requested_content)
        std::tie(width, content_height) = *m_requested_content;
    if (m_menu_bar)
        gtk_container_remove(GTK_CONTAINER(m_content_box), m_menu_bar);
    m_menu_bar = bar;
    if (bar) {
        gtk_box_pack_start(GTK_BOX(m_content_box), bar, FALSE, FALSE, 0);
        gtk_widget_show(bar);
    }
    // The page keeps its size when a bar comes or goes, as it does where
    // the menu bar is not part of the window; but a size asked for (a
    // restore) or the minimum does not grow past the work area of the
    // monitor: there the page gets shorter.
    if (auto room = page_height_room(); room) {
        if (m_requested_content)
            content_height = std::min(content_height, *room);
        int min_width = -1;
        int min_height = -1;
        gtk_widget_get_size_request(GTK_WIDGET(m_web_view), &min_width, &min_height);
        if (min_height > *room)
            gtk_widget_set_size_request(GTK_WIDGET(m_web_view), min_width, *room);
    }
    gtk_window_resize(m_window.get(), width, content_height + menu_bar_height());
}

std::optional<int> GtkWebWindow::page_height_room() const
{
    GdkWindow* gdk_window = toplevel_gdk_window();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor && display)
        monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output name none.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    auto room
        = work_area_inner_size(to_monitor(monitor), { 0, static_cast<std::uint32_t>(menu_bar_height() * scale()) });
    return static_cast<int>(room.height) / scale();
}

int GtkWebWindow::menu_bar_height() const
{
    if (!m_menu_bar || !gtk_widget_get_visible(m_menu_bar))
        return 0;
    int natural = 0;
    gtk_widget_get_preferred_height(m_menu_bar, nullptr, &natural);
    return natural;
}

}
