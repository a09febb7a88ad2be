#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_inhibit_ways.h"

#include <optional>

namespace tessaly::shell::gtk {

namespace cookie_inhibit_detail {

// A service whose Inhibit answers with a cookie that holds until it is
// handed back, or until the caller leaves the bus.
struct CookieService {
    const char* name;
    const char* path;
    const char* interface;
    const char* inhibit;
    const char* uninhibit;
};

constexpr CookieService session_manager { "org.gnome.SessionManager", "/org/gnome/SessionManager",
    "org.gnome.SessionManager", "Inhibit", "Uninhibit" };
constexpr CookieService power_manager { "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
    "org.freedesktop.PowerManagement.Inhibit", "Inhibit", "UnInhibit" };
// GNOME's inhibit flags, as GTK's: logout 1, user switch 2, suspend 4, idle 8.
constexpr guint32 session_manager_suspend_flag = 4;

// Lives until both the handle is dropped and the call has come back, so that
// a cookie granted after the release is handed back at once.
struct CookieRequest : std::enable_shared_from_this<CookieRequest> {
    GObjectPtr<GDBusConnection> bus;
    const CookieService* service = nullptr;
    InhibitAnswered answered;
    bool released = false;
    std::optional<guint32> cookie;

    void ask(GVariant* arguments)
    {
        auto self = std::make_unique<std::shared_ptr<CookieRequest>>(shared_from_this());
        g_dbus_connection_call(bus.get(), service->name, service->path, service->interface, service->inhibit, arguments,
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, inhibit_answer_timeout_ms, nullptr, on_reply,
            self.release());
    }

    static void on_reply(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::shared_ptr<CookieRequest>> owned(static_cast<std::shared_ptr<CookieRequest>*>(data));
        auto request = *owned;
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            request->answer(false);
            return;
        }
        guint32 granted = 0;
        g_variant_get(reply, "(u)", &granted);
        request->cookie = granted;
        if (request->released) {
            request->hand_back();
            return;
        }
        request->answer(true);
    }

    void answer(bool held)
    {
        auto take = std::move(answered);
        answered = nullptr;
        if (take && !released)
            take(held);
    }

    void hand_back()
    {
        g_dbus_connection_call(bus.get(), service->name, service->path, service->interface, service->uninhibit,
            g_variant_new("(u)", *cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // Also at quit, when no loop runs any more to send it.
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        cookie.reset();
    }

    void release()
    {
        released = true;
        answered = nullptr;
        // A cookie not granted yet is handed back when it comes; one that
        // never comes (the program quit first) ends with the connection.
        if (cookie)
            hand_back();
    }
};

class CookieInhibition final : public SuspendInhibition {
public:
    explicit CookieInhibition(std::shared_ptr<CookieRequest> request)
        : m_request(std::move(request))
    {
    }
    ~CookieInhibition() override { m_request->release(); }

private:
    std::shared_ptr<CookieRequest> m_request;
};

std::unique_ptr<SuspendInhibition> inhibit_with_cookie(
    GDBusConnection* bus, const CookieService& service, GVariant* arguments, InhibitAnswered answered)
{
    auto request = std::make_shared<CookieRequest>();
    request->bus = retain(bus);
    request->service = &service;
    request->answered = std::move(answered);
    request->ask(arguments);
    return std::make_unique<CookieInhibition>(std::move(request));
}

}

using namespace cookie_inhibit_detail;

namespace {

const char* application_id()
{
    const char* name = g_get_prgname();
    return name ? name : "";
}

}

std::unique_ptr<SuspendInhibition> inhibit_through_session_manager(
    GDBusConnection* bus, const std::string& reason, InhibitAnswered answered)
{
    // No toplevel window: the hold is the application's, not one window's.
    return inhibit_with_cookie(bus, session_manager,
        g_variant_new("(susu)", application_id(), 0u, reason.c_str(), session_manager_suspend_flag),
        std::move(answered));
}

std::unique_ptr<SuspendInhibition> inhibit_through_power_manager(
    GDBusConnection* bus, const std::string& reason, InhibitAnswered answered)
{
    return inhibit_with_cookie(
        bus, power_manager, g_variant_new("(ss)", application_id(), reason.c_str()), std::move(answered));
}

}
