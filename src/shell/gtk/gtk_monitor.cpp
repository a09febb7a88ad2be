#include "shell/gtk/gtk_monitor.h"

namespace tessaly::shell::gtk {

Monitor to_monitor(GdkMonitor* monitor)
{
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor { model ? model : "", { area.x * scale, area.y * scale },
        { static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale) },
        static_cast<double>(scale) };
}

}
