#include "web/downloads.h"

#include "config/config.h"
#include "text/display_text.h"
#include "web/access_rules.h"
#include "web/main_window.h"

#include <iostream>

namespace tessaly::web {

namespace {

constexpr std::string_view blob_prefix = "blob:";

bool on_origin_of(std::string_view url, std::string_view app_url)
{
    // A blob: address carries the origin of the document that made it.
    if (url.starts_with(blob_prefix))
        url.remove_prefix(blob_prefix.size());
    return classify_origin(url, app_url, {}) == Origin::Local;
}

}

std::optional<std::string> download_refusal(
    std::string_view window_label, const shell::DownloadRequest& request, std::string_view app_url)
{
    if (window_label != config::main_window_label)
        return "it did not come from the main window";
    if (!on_origin_of(request.page_url, app_url) || request.page_url.starts_with(blob_prefix))
        return "the main window does not show the app's page";
    switch (request.source) {
    case shell::DownloadRequest::Source::Frame:
        return "a frame inside the page started it";
    case shell::DownloadRequest::Source::Link:
        // A link's download is made by the document its address belongs
        // to, which may be a frame of another site.
        if (!on_origin_of(request.url, app_url))
            return "its address is not on the app's origin";
        break;
    case shell::DownloadRequest::Source::TopDocument:
        break;
    }
    return std::nullopt;
}

std::string download_refusal_line(const shell::DownloadRequest& request, std::string_view reason)
{
    // The addresses are a page's: kept short and free of control characters
    // for the terminal.
    auto shown = [](std::string_view url) { return text::display_text(url, { .max_characters = 200 }); };
    return "Tessaly: refused a download of " + shown(request.url) + " from " + shown(request.page_url) + ": "
        + std::string(reason);
}

bool handle_download_request(shell::AppHandle app, shell::Window& window, const shell::DownloadRequest& request)
{
    auto refusal = download_refusal(window.label(), request, app_url(app));
    if (!refusal) {
        auto ledger = app.state<shell::UserActionLedger>();
        if (!ledger || !ledger->take(window.label(), request.user_action, shell::UserAction::Clock::now()))
            refusal = "no click or key press asked for it";
    }
    if (refusal) {
        std::cerr << download_refusal_line(request, *refusal) << std::endl;
        return false;
    }
    return true;
}

}
