/*
 * Asks the desktop portal over the session bus to let the program start at login, and reports the
 * decision through a callback. The exchange has two asynchronous halves: the method call, whose
 * failure ends the question at once, and a later signal that carries the decision. Both handlers
 * hold the same shared question and settle it through answer(), which ends the subscription and
 * uses up the callback. A successful reply to the call therefore settles nothing by itself.
 */
#include "shell/gtk/gtk_background_portal.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tessaly::shell::gtk {

namespace background_portal_detail {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// One question to the portal: the call, then the Response signal on the
// request object it names. The signal is subscribed to before the call, at the
// path the portal derives from the token, so an answer that comes at once is
// not missed.
struct Question {
    GObjectPtr<GDBusConnection> bus;
    std::function<void(Result<bool>)> done;
    guint subscription = 0;

    // Unsubscribing drops the shared pointer that the subscription owns, so the caller must hold
    // another one for the length of this call. The callback is emptied before it runs, so a second
    // answer reports nothing.
    void answer(Result<bool> result)
    {
        if (subscription != 0) {
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
            subscription = 0;
        }
        if (done)
            std::exchange(done, nullptr)(std::move(result));
    }
};

// Bus name ":1.42" with token "tessaly_autostart1" gives
// "/org/freedesktop/portal/desktop/request/1_42/tessaly_autostart1"; a colon or a dot cannot stand
// in an object path.
std::string request_path(GDBusConnection* bus, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

void on_response(
    GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data)
{
    auto& question = *static_cast<std::shared_ptr<Question>*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    // A granted answer without a boolean "autostart" entry counts as false, which is still a value
    // and not an Error.
    gboolean autostart = FALSE;
    if (results) {
        g_variant_lookup(results, "autostart", "b", &autostart);
        g_variant_unref(results);
    }
    // Keep the question while it unsubscribes the handler that holds it.
    auto keep = question;
    // 0: granted as the results say; 1: the user cancelled; 2: refused otherwise.
    if (response == 0)
        keep->answer(autostart != FALSE);
    else if (response == 1)
        keep->answer(Error("the request was cancelled"));
    else
        keep->answer(Error("the desktop refused to run the program in the background"));
}

void on_called(GObject* source, GAsyncResult* result, gpointer data)
{
    // Frees this call's share of the question on every path; after a successful reply the
    // subscription's share keeps it alive for the signal.
    std::unique_ptr<std::shared_ptr<Question>> owned(static_cast<std::shared_ptr<Question>*>(data));
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        std::string message = error ? error->message : "no answer";
        (*owned)->answer(Error("the Background portal cannot be asked: " + message));
        return;
    }
    g_variant_unref(reply);
}

}

using namespace background_portal_detail;

void request_autostart(const AutostartRequest& request, std::function<void(Result<bool>)> done)
{
    auto bus = connect_session_bus();
    if (!bus) {
        // Here `done` runs before this function returns, so callers must be ready for that.
        done(Error("there is no session bus to reach the Background portal"));
        return;
    }
    // A fresh number for each call keeps the request paths of overlapping questions apart; the
    // plain counter relies on the main thread.
    static guint64 tokens = 0;
    std::string token = "tessaly_autostart" + std::to_string(++tokens);
    auto question = std::make_shared<Question>();
    question->bus = std::move(bus);
    question->done = std::move(done);
    auto path = request_path(question->bus.get(), token);
    // No match rule is registered with the bus, so this counts on the portal addressing the signal
    // to this connection directly.
    question->subscription = g_dbus_connection_signal_subscribe(question->bus.get(), portal_name,
        "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
        on_response, new std::shared_ptr<Question>(question),
        [](gpointer data) { delete static_cast<std::shared_ptr<Question>*>(data); });

    GVariantBuilder commandline;
    g_variant_builder_init(&commandline, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& argument : request.commandline)
        g_variant_builder_add(&commandline, "s", argument.c_str());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(request.reason.c_str()));
    g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(request.autostart));
    g_variant_builder_add(&options, "{sv}", "commandline", g_variant_builder_end(&commandline));
    g_variant_builder_add(&options, "{sv}", "dbus-activatable", g_variant_new_boolean(FALSE));
    // The default timeout, -1, covers only the portal's reply to the call, not the time until the
    // Response signal.
    g_dbus_connection_call(question->bus.get(), portal_name, portal_path, "org.freedesktop.portal.Background",
        "RequestBackground", g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, on_called, new std::shared_ptr<Question>(question));
}

}
