#include "shell/gtk/gtk_notifications.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"
#include "shell/gtk/gtk_window.h"

#include <gio/gio.h>

#include <map>
#include <memory>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";
constexpr const char* notifications_interface = "org.freedesktop.Notifications";
// How long a call to the notification service may take before it is given up.
constexpr int notifications_call_timeout_ms = 5000;

// The notifications shown on the desktop for pages, by the service's id.
class DesktopNotifier {
public:
    // Nothing when there is no session bus.
    static DesktopNotifier* get()
    {
        static std::unique_ptr<DesktopNotifier> notifier = connect();
        return notifier.get();
    }

    void show(GtkWebWindow& window, WebKitNotification* notification, const DesktopNotification& shown)
    {
        auto entry = std::make_shared<Entry>();
        entry->notification = retain(notification);
        entry->window = std::dynamic_pointer_cast<GtkWebWindow>(window.shared_from_this());
        entry->closed_handler = g_signal_connect_data(
            notification, "closed", G_CALLBACK(on_page_closed), std::make_unique<std::weak_ptr<Entry>>(entry).release(),
            [](gpointer data, GClosure*) {
                std::unique_ptr<std::weak_ptr<Entry>>(static_cast<std::weak_ptr<Entry>*>(data));
            },
            static_cast<GConnectFlags>(0));

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(shown.desktop_entry.c_str()));
        // Owned by on_notified, which GIO always calls.
        auto* pending = std::make_unique<std::shared_ptr<Entry>>(entry).release();
        g_dbus_connection_call(m_bus.get(), notifications_name, notifications_path, notifications_interface, "Notify",
            g_variant_new("(susssasa{sv}i)", shown.app_name.c_str(), 0u, shown.app_icon.c_str(), shown.summary.c_str(),
                shown.body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notifications_call_timeout_ms, nullptr, on_notified,
            pending);
    }

private:
    struct Entry {
        GObjectPtr<WebKitNotification> notification;
        std::weak_ptr<GtkWebWindow> window;
        gulong closed_handler = 0;
        guint32 id = 0;
        // The page closed it before the service answered with its id.
        bool closed_early = false;
    };

public:
    class Key {
        friend class DesktopNotifier;
        Key() = default;
    };
    DesktopNotifier(Key, GObjectPtr<GDBusConnection> bus)
        : m_bus(std::move(bus))
    {
        // Only the service itself may say that the user clicked or closed one.
        m_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), notifications_name, notifications_interface,
            nullptr, notifications_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    }

private:
    static std::unique_ptr<DesktopNotifier> connect()
    {
        auto bus = connect_session_bus();
        if (!bus)
            return nullptr;
        return std::make_unique<DesktopNotifier>(Key {}, std::move(bus));
    }

    static void on_notified(GObject* bus, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::shared_ptr<Entry>> entry(static_cast<std::shared_ptr<Entry>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (!reply) {
            // No service, or it failed: the notification is dropped.
            g_clear_error(&error);
            forget(**entry);
            return;
        }
        g_variant_get(reply, "(u)", &(*entry)->id);
        g_variant_unref(reply);
        auto* notifier = get();
        if ((*entry)->closed_early) {
            notifier->withdraw((*entry)->id);
            forget(**entry);
            return;
        }
        notifier->m_shown[(*entry)->id] = *entry;
    }

    static void forget(Entry& entry)
    {
        if (entry.closed_handler) {
            g_signal_handler_disconnect(entry.notification.get(), entry.closed_handler);
            entry.closed_handler = 0;
        }
    }

    void withdraw(guint32 id)
    {
        g_dbus_connection_call(m_bus.get(), notifications_name, notifications_path, notifications_interface,
            "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
            notifications_call_timeout_ms, nullptr, nullptr, nullptr);
    }

    // The page called close(), or WebKit closed it with its page.
    static void on_page_closed(WebKitNotification*, gpointer data)
    {
        auto entry = static_cast<std::weak_ptr<Entry>*>(data)->lock();
        if (!entry)
            return;
        auto* notifier = get();
        if (entry->id == 0) {
            entry->closed_early = true;
            return;
        }
        notifier->withdraw(entry->id);
        notifier->m_shown.erase(entry->id);
        forget(*entry);
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
        GVariant* parameters, gpointer data)
    {
        auto& self = *static_cast<DesktopNotifier*>(data);
        guint32 id = 0;
        if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            auto found = self.m_shown.find(id);
            if (found == self.m_shown.end() || !g_str_equal(action, "default"))
                return;
            auto entry = found->second;
            if (auto window = entry->window.lock()) {
                window->observer().notification_activated(*window);
                webkit_notification_clicked(entry->notification.get());
            }
        } else if (g_str_equal(signal, "NotificationClosed")
            && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            g_variant_get(parameters, "(uu)", &id, nullptr);
            auto found = self.m_shown.find(id);
            if (found == self.m_shown.end())
                return;
            auto entry = found->second;
            self.m_shown.erase(found);
            forget(*entry);
        }
    }

    GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    std::map<guint32, std::shared_ptr<Entry>> m_shown;
};

gboolean notification_on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    const char* uri = webkit_web_view_get_uri(view);
    PageNotification page { title ? title : "", body ? body : "", uri ? uri : "" };
    auto shown = window.observer().notification_requested(window, page);
    if (!shown)
        return TRUE;
    if (auto* notifier = DesktopNotifier::get())
        notifier->show(window, notification, *shown);
    // Handled even when dropped: WebKit's own way of showing it is not ours.
    return TRUE;
}

gboolean notification_on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return FALSE;
    // Only the origins granted up front may notify; nobody is asked.
    webkit_permission_request_deny(request);
    return TRUE;
}

void notification_on_initialize_permissions(WebKitWebContext* context, gpointer data)
{
    const auto& origins = *static_cast<std::vector<std::string>*>(data);
    GList* allowed = nullptr;
    for (const auto& origin : origins)
        allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}

void allow_notifications_from(std::vector<std::string> origins)
{
    auto owned = std::make_unique<std::vector<std::string>>(std::move(origins));
    g_signal_connect_data(
        webkit_web_context_get_default(), "initialize-notification-permissions",
        G_CALLBACK(notification_on_initialize_permissions), owned.release(),
        [](gpointer data, GClosure*) {
            std::unique_ptr<std::vector<std::string>>(static_cast<std::vector<std::string>*>(data));
        },
        static_cast<GConnectFlags>(0));
}

void connect_notification_signals(GtkWebWindow& window)
{
    g_signal_connect(window.web_view(), "show-notification", G_CALLBACK(notification_on_show), &window);
    g_signal_connect(window.web_view(), "permission-request", G_CALLBACK(notification_on_permission_request), &window);
}

}
