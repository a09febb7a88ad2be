#pragma once

// Downloads that pages start (WebKit's "download-started" on the web
// context): each is put to the observer of the window whose page started it
// before anything is written; an allowed one goes where the user picks in the
// desktop's save dialog, any other is cancelled.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace tessaly::shell::gtk {

class GtkWebWindow;

// The program's window that holds the web view; null for none.
using WindowOfView = std::function<std::shared_ptr<GtkWebWindow>(WebKitWebView*)>;

// Connects the context's downloads; `window_of` must live as long as the context.
void watch_downloads(WebKitWebContext*, WindowOfView window_of);

}
