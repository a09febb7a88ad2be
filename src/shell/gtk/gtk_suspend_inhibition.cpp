#include "shell/gtk/gtk_suspend_inhibition.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace tessaly::shell::gtk {

namespace suspend_inhibition_detail {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* inhibit_interface = "org.freedesktop.portal.Inhibit";
// The portal's flags: logout 1, user switch 2, suspend 4, idle 8. Only
// suspend: "idle" would also keep the screen from locking.
constexpr guint32 inhibit_suspend_flag = 4;
// A portal that is there answers at once; one that hangs must not keep the
// request from falling back for long.
constexpr int portal_timeout_ms = 5000;

// GTK's inhibit needs an application registered on the bus; the program has
// no other use for one, so it is made the first time it is needed and kept.
// Not unique: the single-instance guard already keeps one copy running.
GtkApplication* inhibiting_application()
{
    static GtkApplication* application = [] {
        GtkApplication* made = gtk_application_new(g_get_prgname(), G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(made), nullptr, &error)) {
            g_clear_error(&error);
            g_object_unref(made);
            return static_cast<GtkApplication*>(nullptr);
        }
        return made;
    }();
    return application;
}

// The path the portal gives the request for a token: the caller's unique bus
// name without its colon and with its dots as underscores, then the token.
std::string expected_request_path(GDBusConnection* bus, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// Lives until both the handle is dropped and the portal has answered, so that
// an answer that comes after the release still closes its request.
struct Request : std::enable_shared_from_this<Request> {
    GObjectPtr<GDBusConnection> bus;
    std::string reason;
    std::function<void()> unavailable;
    bool released = false;
    bool answered = false;
    // Known before the answer, so that a quit right after the question (when
    // no loop runs any more to take the answer) still closes it.
    std::string expected_request;
    std::string portal_request;
    std::string closed_request;
    guint cookie = 0;

    void ask_portal()
    {
        static guint64 tokens = 0;
        std::string token = "tessaly" + std::to_string(++tokens);
        expected_request = expected_request_path(bus.get(), token);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
        auto self = std::make_unique<std::shared_ptr<Request>>(shared_from_this());
        g_dbus_connection_call(bus.get(), portal_name, portal_path, inhibit_interface, "Inhibit",
            g_variant_new("(sua{sv})", "", inhibit_suspend_flag, &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, on_portal_answer, self.release());
    }

    static void on_portal_answer(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::shared_ptr<Request>> owned(static_cast<std::shared_ptr<Request>*>(data));
        auto& request = **owned;
        request.answered = true;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            g_clear_error(&error);
            request.ask_session_manager();
            return;
        }
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        request.portal_request = path;
        g_variant_unref(reply);
        if (request.released)
            request.release();
    }

    void ask_session_manager()
    {
        if (released)
            return;
        if (GtkApplication* application = inhibiting_application()) {
            cookie = gtk_application_inhibit(application, nullptr, GTK_APPLICATION_INHIBIT_SUSPEND, reason.c_str());
        }
        if (cookie == 0 && unavailable)
            unavailable();
    }

    void close(const std::string& path)
    {
        if (path.empty() || path == closed_request)
            return;
        closed_request = path;
        g_dbus_connection_call(bus.get(), portal_name, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // Also at quit, when no loop runs any more to send it.
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    }

    void release()
    {
        released = true;
        // Messages to the portal arrive in order: a Close sent before the
        // answer came still follows the question.
        close(answered ? portal_request : expected_request);
        if (cookie != 0) {
            gtk_application_uninhibit(inhibiting_application(), cookie);
            cookie = 0;
        }
    }
};

class Inhibition final : public SuspendInhibition {
public:
    explicit Inhibition(std::shared_ptr<Request> request)
        : m_request(std::move(request))
    {
    }
    ~Inhibition() override
    {
        if (m_request)
            m_request->release();
    }

private:
    std::shared_ptr<Request> m_request;
};

}

using namespace suspend_inhibition_detail;

std::unique_ptr<SuspendInhibition> inhibit_suspend(const std::string& reason, std::function<void()> unavailable)
{
    auto bus = connect_session_bus();
    if (!bus) {
        // Both ways go through the session bus.
        if (unavailable)
            unavailable();
        return std::make_unique<Inhibition>(nullptr);
    }
    auto request = std::make_shared<Request>();
    request->bus = std::move(bus);
    request->reason = reason;
    request->unavailable = std::move(unavailable);
    request->ask_portal();
    return std::make_unique<Inhibition>(std::move(request));
}

}
