/*
 * Turns one GDK monitor into the shell's description of it, multiplying GDK's logical rectangles
 * by the monitor's whole-number scale.
 */
#include "shell/gtk/gtk_monitor.h"

namespace tessaly::shell::gtk {

Monitor to_monitor(GdkMonitor* monitor)
{
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    GdkRectangle work {};
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    // At scale 2, a logical 1920 x 1080 area at x = 1920 becomes 3840 x 2160 at x = 3840.
    auto physical = [scale](const GdkRectangle& rect) {
        return PhysicalRect { { rect.x * scale, rect.y * scale },
            { static_cast<std::uint32_t>(rect.width * scale), static_cast<std::uint32_t>(rect.height * scale) } };
    };
    const char* model = gdk_monitor_get_model(monitor);
    auto whole = physical(area);
    return Monitor { model ? model : "", whole.position, whole.size, static_cast<double>(scale), physical(work) };
}

}
