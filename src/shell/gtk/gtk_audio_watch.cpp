/*
 * Passes WebKit's change notifications on to the window's observer as AudioPlaying events; the
 * handler keeps a plain pointer to the window, which must therefore outlive the connection.
 */
#include "shell/gtk/gtk_audio_watch.h"

#include "shell/gtk/gtk_window.h"

namespace tessaly::shell::gtk {

namespace audio_watch_detail {

void on_playing_audio_changed(WebKitWebView* view, GParamSpec*, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    window.observer().window_event(window, AudioPlaying { webkit_web_view_is_playing_audio(view) != FALSE });
}

}

void connect_audio_watch(GtkWebWindow& window)
{
    g_signal_connect(window.web_view(), "notify::is-playing-audio",
        G_CALLBACK(audio_watch_detail::on_playing_audio_changed), &window);
}

}
