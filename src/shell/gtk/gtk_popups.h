#pragma once

// Windows that pages open (window.open, links and forms aimed at a new named
// window): WebKit's "create", "ready-to-show" and "close" on a web view.

namespace tessaly::shell::gtk {

class GtkWebWindow;

// Lets the window's page ask for pop-ups, which the window's observer allows
// or refuses. A pop-up (`is_popup`) is sized and shown once its page is ready
// and is destroyed when its page closes it; with `title_follows_page` the
// window takes its page's title.
void connect_popup_signals(GtkWebWindow&, bool title_follows_page, bool is_popup);

}
