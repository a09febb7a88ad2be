#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_inhibit_ways.h"

#include <algorithm>
#include <memory>
#include <string>

namespace tessaly::shell::gtk {

namespace portal_inhibit_detail {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* inhibit_interface = "org.freedesktop.portal.Inhibit";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// The portal's flags: logout 1, user switch 2, suspend 4, idle 8. Only
// suspend: "idle" would also keep the screen from locking.
constexpr guint32 inhibit_suspend_flag = 4;

// The path the portal gives the request for a token: the caller's unique bus
// name without its colon and with its dots as underscores, then the token.
std::string expected_request_path(GDBusConnection* bus, const std::string& token)
{
    const char* unique = g_dbus_connection_get_unique_name(bus);
    std::string sender = unique ? unique : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// One Inhibit request. The call's reply only names the request; whether the
// portal holds anything comes in the request's Response signal (0 granted,
// anything else refused: xdg-desktop-portal-gtk without GNOME's session
// manager answers 2 to a suspend inhibitor). Lives until both the handle is
// dropped and the call has come back, so that a request named after the
// release is still closed.
struct PortalRequest : std::enable_shared_from_this<PortalRequest> {
    enum class State { Asking, Held, Ended };

    GObjectPtr<GDBusConnection> bus;
    InhibitAnswered answered;
    State state = State::Asking;
    bool released = false;
    // Known before the reply (from the token), so that the Response is
    // listened for before it can come, and a quit right after the question
    // (when no loop runs any more to take the reply) still closes it.
    std::string request_path;
    std::string closed_path;
    guint subscription = 0;
    guint timer = 0;

    void ask(const std::string& reason)
    {
        static guint64 tokens = 0;
        std::string token = "tessaly" + std::to_string(++tokens);
        request_path = expected_request_path(bus.get(), token);
        listen();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
        auto self = std::make_unique<std::shared_ptr<PortalRequest>>(shared_from_this());
        g_dbus_connection_call(bus.get(), portal_name, portal_path, inhibit_interface, "Inhibit",
            g_variant_new("(sua{sv})", "", inhibit_suspend_flag, &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, inhibit_answer_timeout_ms, nullptr, on_reply, self.release());
    }

    void listen()
    {
        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        subscription = g_dbus_connection_signal_subscribe(bus.get(), portal_name, request_interface, "Response",
            request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
            new std::weak_ptr<PortalRequest>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<PortalRequest>*>(data); });
    }

    void stop_listening()
    {
        if (subscription != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        subscription = 0;
        if (timer != 0)
            g_source_remove(timer);
        timer = 0;
    }

    static void on_reply(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::shared_ptr<PortalRequest>> owned(static_cast<std::shared_ptr<PortalRequest>*>(data));
        auto request = *owned;
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            request->end();
            return;
        }
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // Portals older than the handle token choose the path themselves.
        if (path != request->request_path) {
            request->request_path = path;
            if (request->state == State::Asking && !request->released)
                request->listen();
        }
        if (request->released) {
            request->close();
            return;
        }
        if (request->state == State::Asking) {
            request->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, inhibit_answer_timeout_ms, on_timeout,
                new std::weak_ptr<PortalRequest>(request),
                [](gpointer weak) { delete static_cast<std::weak_ptr<PortalRequest>*>(weak); });
        }
    }

    static void on_response(
        GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data)
    {
        auto request = static_cast<std::weak_ptr<PortalRequest>*>(data)->lock();
        if (!request || request->state != State::Asking
            || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
        guint32 response = 0;
        g_variant_get(parameters, "(u@a{sv})", &response, nullptr);
        if (response == 0) {
            request->stop_listening();
            request->state = State::Held;
            request->answer(true);
            return;
        }
        // Refused (xdg-desktop-portal-gtk answers 2 without GNOME's session
        // manager). A request that answered is over: nothing is left to close.
        request->end();
    }

    static gboolean on_timeout(gpointer data)
    {
        auto request = static_cast<std::weak_ptr<PortalRequest>*>(data)->lock();
        if (!request)
            return G_SOURCE_REMOVE;
        request->timer = 0;
        // Withdrawn, so that a late grant holds nothing the program does not know of.
        request->close();
        request->end();
        return G_SOURCE_REMOVE;
    }

    // Refused, failed or silent: not held.
    void end()
    {
        stop_listening();
        state = State::Ended;
        answer(false);
    }

    void answer(bool held)
    {
        auto take = std::move(answered);
        answered = nullptr;
        if (take && !released)
            take(held);
    }

    void close()
    {
        if (request_path.empty() || request_path == closed_path)
            return;
        closed_path = request_path;
        g_dbus_connection_call(bus.get(), portal_name, request_path.c_str(), request_interface, "Close", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // Also at quit, when no loop runs any more to send it.
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    }

    void release()
    {
        released = true;
        answered = nullptr;
        stop_listening();
        // Messages to the portal arrive in order: a Close sent before the
        // reply came still follows the question.
        if (state != State::Ended)
            close();
    }
};

class PortalInhibition final : public SuspendInhibition {
public:
    explicit PortalInhibition(std::shared_ptr<PortalRequest> request)
        : m_request(std::move(request))
    {
    }
    ~PortalInhibition() override { m_request->release(); }

private:
    std::shared_ptr<PortalRequest> m_request;
};

}

using namespace portal_inhibit_detail;

std::unique_ptr<SuspendInhibition> inhibit_through_portal(
    GDBusConnection* bus, const std::string& reason, InhibitAnswered answered)
{
    auto request = std::make_shared<PortalRequest>();
    request->bus = retain(bus);
    request->answered = std::move(answered);
    request->ask(reason);
    return std::make_unique<PortalInhibition>(std::move(request));
}

}
