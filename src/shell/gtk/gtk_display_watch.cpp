#include "shell/gtk/gtk_display_watch.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#endif

#include <utility>

namespace tessaly::shell::gtk {

namespace display_watch_detail {

std::function<void()>& lost_callback()
{
    static std::function<void()> callback;
    return callback;
}

bool lost_flag = false;

void report_lost()
{
    if (lost_flag)
        return;
    lost_flag = true;
    if (auto& callback = lost_callback())
        callback();
}

#ifdef GDK_WINDOWING_X11
// GDK's own handler prints a line and ends the process with status 1 before
// anything else can run; ours returns, so that Xlib goes on to the exit
// handler below.
int ignore_io_error(Display*)
{
    return 0;
}

// Xlib calls this instead of exit(). Returning marks the connection dead:
// further Xlib calls on it return at once, so the exit hooks may still ask
// the windows for their last geometry without blocking.
void io_error_exit(Display*, void*)
{
    report_lost();
}
#endif

void on_closed(GdkDisplay*, gboolean, gpointer)
{
    report_lost();
}

}

void watch_display(GdkDisplay* display, std::function<void()> lost)
{
    using namespace display_watch_detail;
    lost_callback() = std::move(lost);
    if (!display)
        return;
    g_signal_connect(display, "closed", G_CALLBACK(on_closed), nullptr);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(ignore_io_error);
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), io_error_exit, nullptr);
    }
#endif
}

bool display_lost()
{
    return display_watch_detail::lost_flag;
}

}
