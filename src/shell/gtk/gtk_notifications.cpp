#include "shell/gtk/gtk_notifications.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_images.h"
#include "shell/gtk/gtk_session_bus.h"
#include "shell/gtk/gtk_window.h"
#include "shell/json_literal.h"
#include "text/display_text.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";
constexpr const char* notifications_interface = "org.freedesktop.Notifications";
// How long a call to the notification service may take before it is given up.
constexpr int notifications_call_timeout_ms = 5000;
// How long a closed notification with a tag waits for its replacement.
constexpr guint replacement_grace_ms = 200;

// Tells the window's page whether the desktop took its notification: the
// page script (notification_events.js) then fires "show" or "error".
void settle_in_page(GtkWebWindow& window, WebKitNotification* notification, bool shown)
{
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    auto title_literal = json_string_literal(title ? title : "");
    auto body_literal = json_string_literal(body ? body : "");
    if (!title_literal || !body_literal || window.is_destroyed())
        return;
    // Fire-and-forget: a page that is gone has no notification to settle.
    (void)window.evaluate_script("window.__TESSALY_NOTIFICATIONS__ && window.__TESSALY_NOTIFICATIONS__.settle("
        + *title_literal + ", " + *body_literal + ", " + (shown ? "true" : "false") + ");");
}

// The "image-data" hint of a PNG file: width, height, row stride, alpha,
// bits per sample, channels and the pixels. Null when it is no PNG.
GVariant* image_data(std::string_view png)
{
    auto pixbuf = decode_png(png);
    if (!pixbuf)
        return nullptr;
    GdkPixbuf* image = pixbuf.get();
    GVariant* data = g_variant_new_fixed_array(
        G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image), 1);
    return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image),
        gdk_pixbuf_get_rowstride(image), gdk_pixbuf_get_has_alpha(image), gdk_pixbuf_get_bits_per_sample(image),
        gdk_pixbuf_get_n_channels(image), data);
}

// The notifications shown on the desktop for pages, by the service's id.
class DesktopNotifier {
public:
    // Nothing when there is no session bus.
    static DesktopNotifier* get()
    {
        static std::unique_ptr<DesktopNotifier> notifier = connect();
        return notifier.get();
    }

    // The id of the notification on the desktop that the window's page
    // showed with `tag`; nothing without one.
    std::optional<guint32> shown_with_tag(GtkWebWindow& window, std::string_view tag) const
    {
        if (tag.empty())
            return std::nullopt;
        for (const auto& [id, entry] : m_shown) {
            if (entry->tag == tag && entry->window.lock().get() == &window)
                return id;
        }
        return std::nullopt;
    }

    void show(GtkWebWindow& window, WebKitNotification* notification, const DesktopNotification& shown,
        std::optional<guint32> replaces)
    {
        guint32 replaces_id = 0;
        if (replaces) {
            // The new one takes the old one's place; the old one's page
            // closing it later must not withdraw what now shows the new one.
            if (auto found = m_shown.find(*replaces); found != m_shown.end()) {
                forget(*found->second);
                m_shown.erase(found);
                replaces_id = *replaces;
            }
        }
        auto entry = std::make_shared<Entry>();
        const char* tag = webkit_notification_get_tag(notification);
        entry->tag = tag ? tag : "";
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
        // A name the icon theme does not have shows as a missing image: the
        // picture goes along instead.
        std::string icon = shown.app_icon;
        if (!icon.empty() && !gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.c_str()))
            icon.clear();
        if (icon.empty()) {
            if (auto* image = image_data(shown.image_png))
                g_variant_builder_add(&hints, "{sv}", "image-data", image);
        }
        // Owned by on_notified, which GIO always calls.
        auto* pending = std::make_unique<std::shared_ptr<Entry>>(entry).release();
        g_dbus_connection_call(m_bus.get(), notifications_name, notifications_path, notifications_interface, "Notify",
            g_variant_new("(susssasa{sv}i)", shown.app_name.c_str(), replaces_id, icon.c_str(), shown.summary.c_str(),
                body_for_service(shown.body).c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notifications_call_timeout_ms, nullptr, on_notified,
            pending);
    }

private:
    // The body as the service reads it: a service that announces
    // "body-markup" reads markup, so the page's text is escaped for it; until
    // the service has said, it is escaped as well.
    std::string body_for_service(const std::string& body) const
    {
        if (m_reads_markup.value_or(true))
            return text::markup_escaped(body);
        return body;
    }

    struct Entry {
        std::string tag;
        GObjectPtr<WebKitNotification> notification;
        std::weak_ptr<GtkWebWindow> window;
        gulong closed_handler = 0;
        guint32 id = 0;
        // The page closed it before the service answered with its id.
        bool closed_early = false;
        // The page closed it; it stays on the desktop for a replacement.
        bool closing = false;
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
        // Asked once; the notifier lives as long as the process.
        g_dbus_connection_call(m_bus.get(), notifications_name, notifications_path, notifications_interface,
            "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, notifications_call_timeout_ms,
            nullptr, on_capabilities, this);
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
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        auto window = (*entry)->window.lock();
        if (!reply) {
            // No service, or it failed: the notification is dropped.
            forget(**entry);
            if (window)
                settle_in_page(*window, (*entry)->notification.get(), false);
            return;
        }
        g_variant_get(reply, "(u)", &(*entry)->id);
        g_variant_unref(reply);
        if (window)
            settle_in_page(*window, (*entry)->notification.get(), true);
        auto* notifier = get();
        if ((*entry)->closed_early) {
            notifier->withdraw((*entry)->id);
            forget(**entry);
            return;
        }
        notifier->m_shown[(*entry)->id] = *entry;
    }

    static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data)
    {
        auto& self = *static_cast<DesktopNotifier*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (!reply) {
            // No answer: markup stays escaped, which is safe either way.
            return;
        }
        g_autofree const gchar** capabilities = nullptr;
        g_variant_get(reply, "(^a&s)", &capabilities);
        bool markup = false;
        for (auto** capability = capabilities; capability && *capability; ++capability)
            markup = markup || g_str_equal(*capability, "body-markup");
        self.m_reads_markup = markup;
        g_variant_unref(reply);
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
        forget(*entry);
        if (entry->tag.empty()) {
            notifier->withdraw(entry->id);
            notifier->m_shown.erase(entry->id);
            return;
        }
        // WebKit closes a tagged notification just before it shows the one
        // that replaces it: withdrawn a moment later, unless the new one has
        // taken its place on the desktop by then.
        entry->closing = true;
        g_timeout_add(replacement_grace_ms, finish_closing, GUINT_TO_POINTER(entry->id));
    }

    static gboolean finish_closing(gpointer data)
    {
        auto* notifier = get();
        auto id = GPOINTER_TO_UINT(data);
        auto found = notifier->m_shown.find(id);
        if (found != notifier->m_shown.end() && found->second->closing) {
            notifier->withdraw(id);
            notifier->m_shown.erase(found);
        }
        return G_SOURCE_REMOVE;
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
    std::optional<bool> m_reads_markup;
    std::map<guint32, std::shared_ptr<Entry>> m_shown;
};

gboolean notification_on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self)
{
    auto& window = *static_cast<GtkWebWindow*>(self);
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    const char* uri = webkit_web_view_get_uri(view);
    const char* tag = webkit_notification_get_tag(notification);
    auto* notifier = DesktopNotifier::get();
    auto replaces = notifier ? notifier->shown_with_tag(window, tag ? tag : "") : std::nullopt;
    PageNotification page { title ? title : "", body ? body : "", uri ? uri : "", replaces.has_value() };
    auto shown = window.observer().notification_requested(window, page);
    if (!shown || !notifier) {
        // Dropped (another origin, over the budget) or no session bus.
        settle_in_page(window, notification, false);
        return TRUE;
    }
    notifier->show(window, notification, *shown, replaces);
    // Handled even when dropped: WebKit's own way of showing it is not ours.
    return TRUE;
}

gboolean notification_on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return FALSE;
    // Only the origins granted up front may notify; nobody is asked. (Their
    // own requests are answered in the page, notification_events.js: the
    // request does not say which origin asks, and a frame of another origin
    // in the app's page would ask in the app's page's name.)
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
    // Connects, and asks the service what it reads, before the first notification.
    (void)DesktopNotifier::get();
    g_signal_connect(window.web_view(), "show-notification", G_CALLBACK(notification_on_show), &window);
    g_signal_connect(window.web_view(), "permission-request", G_CALLBACK(notification_on_permission_request), &window);
}

}
