#pragma once

// A download a page started, as the backend reports it before anything is
// written, and the file name a save dialog proposes for it.

#include "shell/user_action.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

class AppHandle;
class Window;

struct DownloadRequest {
    // What started it, as far as the web view tells.
    enum class Source {
        // The window's top document went to an answer it does not show (an
        // attachment, a type it cannot display).
        TopDocument,
        // A frame inside the page did.
        Frame,
        // A link with a download attribute, or a script that clicked one, in
        // some document of the page; its address is of that document's origin
        // (or a blob: or data: address it made).
        Link,
    };
    Source source = Source::Link;
    // The address to download.
    std::string url;
    // The address of the window's top document.
    std::string page_url;
    // The window's latest click or key press; nothing when there was none.
    std::optional<UserAction> user_action;
};

// Whether to offer the download to the user with the save dialog; false
// refuses it before anything is written.
using DownloadHandler = std::function<bool(AppHandle, Window&, const DownloadRequest&)>;

// The name a save dialog proposes for a site's suggested file name: its last
// path component, without control characters, leading dots (no hidden file)
// or white space at either end, at most 255 bytes cut between characters;
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

}
