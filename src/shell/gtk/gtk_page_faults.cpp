/*
 * Turns WebKit's and GTK's signals for one window into calls on that window's observer. The two
 * load handlers mark the window's load as failed, describe the failure and let the observer's
 * answer decide whether WebKit's own handling still runs. The end of a web process and the reload
 * keys are only passed on; what follows is up to the observer. Handlers get the window as a plain
 * pointer in the signal's user data, so it has to outlive the connections.
 */
#include "shell/gtk/gtk_page_faults.h"

#include "shell/gtk/gtk_window.h"

#include <gdk/gdkkeysyms.h>

#include <string>

namespace tessaly::shell::gtk {

namespace page_faults_detail {

using Cause = PageLoadFailure::Cause;

// WebKit passes the network library's errors on with their own domain.
Cause cause_of(const GError* error)
{
    if (!error)
        return Cause::Other;
    // Error codes are numbered per domain, so the domain is settled before a code is compared.
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? Cause::Cancelled : Cause::Other;
    // A response that becomes a download ends the page load with this code, so it counts as
    // cancelled and not as a fault.
    if (error->domain == WEBKIT_POLICY_ERROR)
        return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ? Cause::Cancelled
                                                                                          : Cause::Other;
    if (error->domain == G_RESOLVER_ERROR)
        return Cause::NameNotResolved;
    if (error->domain == G_TLS_ERROR)
        return Cause::Certificate;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return Cause::ConnectionRefused;
        case G_IO_ERROR_TIMED_OUT:
            return Cause::TimedOut;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return Cause::NameNotResolved;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return Cause::NoRoute;
        // Also the broken pipe, which GIO gives the same code.
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT:
            return Cause::ConnectionReset;
        case G_IO_ERROR_CANCELLED:
            return Cause::Cancelled;
        default:
            return Cause::Other;
        }
    }
    return Cause::Other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    // Set before the cause is known, so a cancelled load is marked too, and the mark is in place
    // while the observer runs.
    window.mark_load_failed();
    PageLoadFailure failure;
    failure.cause = cause_of(error);
    failure.url = uri ? uri : "";
    // Reads as domain, code and text, for instance "g-io-error-quark 39: Connection refused";
    // without an error the message stays empty.
    if (error)
        failure.message = std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + ": "
            + (error->message ? error->message : "");
    // TRUE keeps WebKit from showing its own error page over what the observer put up.
    return window.observer().page_load_failed(window, failure) ? TRUE : FALSE;
}

// Never answered by allowing the certificate: the failure is reported like any
// other, and the web view's own handling (which also refuses it) applies
// when the program shows nothing of its own.
gboolean on_load_failed_with_tls_errors(
    WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    window.mark_load_failed();
    PageLoadFailure failure;
    failure.cause = Cause::Certificate;
    failure.url = uri ? uri : "";
    // The flags are bits printed as one decimal number: unknown issuer (1) together with expired
    // (8) gives 9.
    failure.message = "TLS certificate errors " + std::to_string(static_cast<unsigned>(errors));
    return window.observer().page_load_failed(window, failure) ? TRUE : FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    WebProcessEnd end = WebProcessEnd::Crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        end = WebProcessEnd::ExceededMemoryLimit;
    else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        end = WebProcessEnd::EndedByProgram;
    window.observer().web_process_ended(window, end);
}

// Ctrl+R and F5, the desktop's reload keys, handled before the page sees them.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self)
{
    // The mask drops Caps Lock and Num Lock, which would otherwise spoil the exact comparisons
    // below. Shift stays in, so Ctrl+Shift+R is no reload and goes on to the page.
    auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // With Caps Lock on, the R key arrives as a capital letter.
    auto key = gdk_keyval_to_lower(event->keyval);
    bool reload = (key == GDK_KEY_r && modifiers == GDK_CONTROL_MASK) || (key == GDK_KEY_F5 && modifiers == 0);
    if (!reload)
        return FALSE;
    auto& window = *static_cast<GtkWebWindow*>(self);
    window.observer().reload_requested(window);
    return TRUE;
}

}

void connect_page_faults(GtkWebWindow& window)
{
    using namespace page_faults_detail;
    WebKitWebView* view = window.web_view();
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), &window);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
    // Connected to the toplevel window, whose default handler is what passes keys to the focused
    // web view; returning TRUE stops the key before that.
    g_signal_connect(window.gtk_window(), "key-press-event", G_CALLBACK(on_key_press), &window);
}

}
