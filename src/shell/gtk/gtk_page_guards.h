#pragma once

// What a page asks of its web view that the program decides on: where the
// view may go (before each request, and once the top document's answer is
// in), downloads out of answers, script dialogs and pointer lock. WebKit's
// "decide-policy", "script-dialog" and "permission-request".

namespace tessaly::shell::gtk {

class GtkWebWindow;

// Connect before any other "decide-policy" handler of the view.
void connect_page_guards(GtkWebWindow&);

}
