// The baseline the startup and memory benchmark compares tessaly against: the
// least a GTK program needs to show a page in WebKit, and nothing more, so
// that any difference in the figures is what tessaly adds on top.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tessaly Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The benchmark stops each run with SIGTERM and expects a clean exit, so
    // that the WebKit child processes are torn down the normal way.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
