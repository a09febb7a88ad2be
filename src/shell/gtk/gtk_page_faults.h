#pragma once

// Reports what goes wrong with a window's page to its observer: failed
// top-level loads (TLS certificate failures included), the end of its web
// process, and the desktop's reload keys. What happens then is the
// program's decision.

namespace tessaly::shell::gtk {

class GtkWebWindow;

// Connects the window's signals; they are disconnected with the window's own.
void connect_page_faults(GtkWebWindow&);

}
