#pragma once

// Reports to a window's observer when its web view starts or stops playing
// sound (WebKit's is-playing-audio).

namespace tessaly::shell::gtk {

class GtkWebWindow;

// Connects the web view's signal; it is disconnected with the window's own.
void connect_audio_watch(GtkWebWindow&);

}
