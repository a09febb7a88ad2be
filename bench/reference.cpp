// The baseline the startup and memory benchmark compares tessaly against: the
// least a GTK program needs to show a page in WebKit, and nothing more, so
// that any difference in the figures is what tessaly adds on top.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // The playback benchmark's pages start playing on their own, as tessaly
    // lets a music service's page do.
    bool autoplay = argc == 3 && std::strcmp(argv[1], "--autoplay") == 0;
    if (argc != 2 && !autoplay) {
        std::fprintf(stderr, "usage: %s [--autoplay] URL\n", argv[0]);
        return 2;
    }
    const char* url = argv[argc - 1];
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tessaly Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);

    GtkWidget* view = nullptr;
    if (autoplay) {
        WebKitWebsitePolicies* policies
            = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
        g_object_unref(policies);
    } else {
        view = webkit_web_view_new();
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);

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
