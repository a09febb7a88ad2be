/*
 * Puts what a page wants to do before the window's observer and carries out the answer in WebKit's
 * terms. A navigation is asked about before it is requested, and the main document once more when
 * its response arrives; an attachment is then either noted as the top document's download or asked
 * about as a frame's. Alerts the observer lets through become dialogs of the window and are
 * reported when closed, and pointer lock is granted or denied. A handler returns TRUE when it has
 * settled the matter and FALSE to leave it to other handlers or WebKit.
 */
#include "shell/gtk/gtk_page_guards.h"

#include "shell/gtk/gtk_window.h"
#include "text/display_text.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace tessaly::shell::gtk {

namespace {

// Only the disposition type counts, in either letter case. A response without HTTP headers or
// without a Content-Disposition is no attachment.
bool is_attachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers)
        return false;
    g_autofree char* disposition = nullptr;
    return soup_message_headers_get_content_disposition(headers, &disposition, nullptr)
        && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

gboolean on_response(GtkWebWindow& window, WebKitResponsePolicyDecision* decision)
{
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    // The request's address, which the download made of this answer carries too.
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    std::string url = uri ? uri : "";
    bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
    if (top) {
        NavigationRequest request { NavigationRequest::Stage::TopDocumentAnswer, url };
        // Asked before the attachment check, so a refused top document does not become a download
        // either.
        if (!window.observer().navigation_requested(window, request)) {
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            return TRUE;
        }
    }
    // WebKit turns an attachment into a download by itself; the download
    // then tells nothing of the frame that asked for it.
    if (!is_attachment(response))
        return FALSE;
    if (top) {
        // Noted before returning, because WebKit starts the download only after this handler has
        // let the response through.
        window.expect_top_document_download(url);
        return FALSE;
    }
    DownloadRequest request;
    request.source = DownloadRequest::Source::Frame;
    request.url = url;
    // This is the address of the view's top page, not of the frame that asked.
    const char* page = webkit_web_view_get_uri(window.web_view());
    request.page_url = page ? page : "";
    request.user_action = window.latest_user_action();
    if (!window.observer().download_requested(window, request)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return on_response(window, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only the stage and the address are passed on, so a frame's navigation looks the same here as
    // the top document's.
    NavigationRequest request { NavigationRequest::Stage::Request, uri ? uri : "" };
    if (window.observer().navigation_requested(window, request))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Closing is what lets the page's script continue. It comes before the unref, which may free the
// dialog.
struct ScriptDialogUnref {
    void operator()(WebKitScriptDialog* dialog) const
    {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }
};

// Lives from show_alert to the dialog's response. The window is held weakly, so an open alert does
// not keep it alive.
struct ShownAlert {
    std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref> dialog;
    std::weak_ptr<Window> window;
};

void on_alert_response(GtkDialog* widget, gint, gpointer data)
{
    // Takes back the object that show_alert released to the signal, so it is freed on return.
    std::unique_ptr<ShownAlert> alert(static_cast<ShownAlert*>(data));
    // Destroying the widget must not lead back into this handler with data that is about to be
    // freed.
    g_signal_handlers_disconnect_by_data(widget, data);
    gtk_widget_destroy(GTK_WIDGET(widget));
    // The page goes on once the dialog is closed, before it is reported.
    alert->dialog.reset();
    // The window may have gone while the alert was open; then there is nobody to report to.
    if (auto window = std::dynamic_pointer_cast<GtkWebWindow>(alert->window.lock()); window && !window->is_destroyed())
        window->observer().script_dialog_closed(*window);
}

// The page's alert as a dialog of the window, so that the program knows when
// the user closed it (WebKit's own one does not tell).
void show_alert(GtkWebWindow& window, WebKitScriptDialog* dialog)
{
    auto message = text::display_text(
        webkit_script_dialog_get_message(dialog), { .max_characters = 2048, .keep_line_breaks = true });
    // The message goes in through "%s", as a percent sign in the page's text would otherwise be
    // read as a format.
    GtkWidget* widget = gtk_message_dialog_new(window.gtk_window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_INFO,
        GTK_BUTTONS_OK, "%s", message.c_str());
    const char* page = webkit_web_view_get_uri(window.web_view());
    gtk_window_set_title(GTK_WINDOW(widget), page ? page : "");
    auto shown = std::make_unique<ShownAlert>();
    // The extra reference keeps the page waiting in alert() after the signal handler returns;
    // without it WebKit would close the dialog at once.
    shown->dialog.reset(webkit_script_dialog_ref(dialog));
    shown->window = window.weak_from_this();
    g_signal_connect(widget, "response", G_CALLBACK(on_alert_response), shown.release());
    gtk_widget_show(widget);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    // confirm() and prompt() wait for an answer the page needs; only
    // alerts, which a page can repeat without end, are paced.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT)
        return FALSE;
    // A suppressed alert returns at once, as if dismissed.
    if (window.observer().script_dialog_requested(window))
        show_alert(window, dialog);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self)
{
    // Other kinds are passed on: notification requests are denied by the handler in
    // gtk_notifications.cpp, connected to the same signal. Each of the two declines what it does
    // not know, so their order does not matter.
    if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return FALSE;
    auto& window = *static_cast<GtkWebWindow*>(self);
    if (window.observer().pointer_lock_requested(window))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

}

void connect_page_guards(GtkWebWindow& window)
{
    WebKitWebView* view = window.web_view();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &window);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &window);
}

}
