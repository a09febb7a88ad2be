/*
 * Settles each download in three steps: its web view is traced to a window, that window's observer
 * is asked, and the user picks a path. A failure at any step cancels the download, and the
 * destination handler is connected only after the observer agrees, so a refused download never
 * opens a dialog.
 */
#include "shell/gtk/gtk_downloads.h"

#include "shell/download.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_window.h"
#include "text/display_text.h"

#include <iostream>
#include <string>

namespace tessaly::shell::gtk {

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer)
{
    SaveDialog dialog;
    dialog.title = "Save Download";
    // Without a configured download folder the home directory is proposed.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    g_autofree char* proposed = g_build_filename(downloads ? downloads : g_get_home_dir(),
        safe_download_name(suggested_name ? suggested_name : "").c_str(), nullptr);
    dialog.default_path = std::string(proposed);
    // Nothing is written until the user has picked a place: WebKit holds the
    // download while its destination is undecided.
    std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)), GObjectUnref());
    // The callback's copy of `held` keeps the download alive until the dialog answers, and both
    // outcomes must settle it, by a cancel or by a destination.
    show_save_dialog(dialog, [held](std::optional<std::string> path) {
        if (!path) {
            webkit_download_cancel(held.get());
            return;
        }
        // The dialog has asked whether to replace a file that is there.
        webkit_download_set_allow_overwrite(held.get(), TRUE);
        webkit_download_set_destination(held.get(), path->c_str());
    });
    // TRUE tells WebKit the signal is handled, so it does not pick a destination itself before the
    // dialog answers.
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto& window_of = *static_cast<WindowOfView*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto window = view ? window_of(view) : nullptr;
    if (!window) {
        std::cerr << "Tessaly: refused a download of " << text::display_text(uri ? uri : "", { .max_characters = 200 })
                  << ": no window of the program started it" << std::endl;
        webkit_download_cancel(download);
        return;
    }
    DownloadRequest request;
    request.url = uri ? uri : "";
    const char* page = webkit_web_view_get_uri(view);
    request.page_url = page ? page : "";
    request.source = window->take_top_document_download(request.url) ? DownloadRequest::Source::TopDocument
                                                                     : DownloadRequest::Source::Link;
    request.user_action = window->latest_user_action();
    if (!window->observer().download_requested(*window, request)) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}

void watch_downloads(WebKitWebContext* context, WindowOfView window_of)
{
    // The connection owns the callable on the heap and frees it on disconnection, so whatever the
    // callable refers to must last that long.
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started),
        std::make_unique<WindowOfView>(std::move(window_of)).release(),
        [](gpointer data, GClosure*) { std::unique_ptr<WindowOfView>(static_cast<WindowOfView*>(data)); },
        static_cast<GConnectFlags>(0));
}

}
