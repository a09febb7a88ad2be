#pragma once

// Downloads: none without a person's action. Only the app's own page in the
// main window may offer one, in the click or key press that asked for it;
// the user then picks where it goes in the desktop's save dialog. Every other
// download is refused before anything is written, with one line on standard
// error.

#include "shell/app_handle.h"
#include "shell/download.h"
#include "shell/window.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::web {

// Why the download may not be offered whatever the user did; nothing when
// the app's page in the window `window_label` started it.
std::optional<std::string> download_refusal(
    std::string_view window_label, const shell::DownloadRequest&, std::string_view app_url);

// The line written for a refused download.
std::string download_refusal_line(const shell::DownloadRequest&, std::string_view reason);

// The program's download handler; it takes the user's action from the
// shell::UserActionLedger the application manages.
bool handle_download_request(shell::AppHandle, shell::Window&, const shell::DownloadRequest&);

}
