/*
 * Shows the program's icon in the desktop panel by exporting an object and a menu on the session
 * bus, and turns clicks on either into calls on a delegate. export_status_item builds the item and
 * start() puts the object, the menu and the bus name in place; the rest happens in GLib callbacks
 * that receive the item as a bare pointer. Two flags, one for the owned name and one for the
 * panel's watcher, decide when the item registers itself. Panels then read properties answered
 * from the stored identity and content, and update() replaces that content and announces what
 * changed. Clicks do not reach the delegate directly but through a job queued on the main loop.
 */
#include "shell/gtk/gtk_status_item.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"
#include "shell/liveness.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace tessaly::shell::gtk {

namespace status_item_detail {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// start() registers the first interface in this text, so a second one placed before it would be
// exported instead. Each property declared here needs a branch in property(), or reading it ends
// in an error.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

GVariant* no_pixmaps()
{
    // An empty array has no child to take its type from, so the element type is spelled out.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The protocol's pixmaps are ARGB32 in network byte order; ours are RGBA.
GVariant* pixmaps(const std::optional<RgbaImage>& icon)
{
    // A picture whose byte count does not fit its size is sent as no picture: 2 by 2 pixels must
    // come with exactly 16 bytes. Widening the width first makes the whole product a size_t, so it
    // is not computed in a narrower type.
    if (!icon || icon->pixels.size() != std::size_t { icon->width } * icon->height * 4)
        return no_pixmaps();
    std::string argb(icon->pixels.size(), '\0');
    for (std::size_t i = 0; i + 3 < icon->pixels.size(); i += 4) {
        // Alpha moves from last to first and the colours shift up by one: the bytes 10 20 30 255
        // become 255 10 20 30. Writing single bytes gives network order on any processor.
        argb[i] = icon->pixels[i + 3];
        argb[i + 1] = icon->pixels[i];
        argb[i + 2] = icon->pixels[i + 1];
        argb[i + 3] = icon->pixels[i + 2];
    }
    // The bytes are copied into the variant, so the local string may go when the function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* pixmap
        = g_variant_new("(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

class GtkStatusItem final : public StatusItemExport {
public:
    // The process id keeps the bus name apart from those of other programs: process 4242 asks for
    // org.kde.StatusNotifierItem-4242-1. The fixed ending means a second item in the same process
    // would ask for the same name.
    GtkStatusItem(GObjectPtr<GDBusConnection> bus, const StatusItemIdentity& identity, const StatusItemContent& content,
        StatusItemDelegate& delegate, GDBusNodeInfoPtr node)
        : m_bus(std::move(bus))
        , m_identity(identity)
        , m_content(content)
        , m_delegate(delegate)
        , m_node(std::move(node))
        , m_bus_name("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1")
        , m_cancellable(adopt(g_cancellable_new()))
    {
        // Where the theme knows the program's icon (an installed program),
        // panels draw it at their own size; otherwise they get the picture.
        if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), m_identity.icon_name.c_str()))
            m_identity.icon_name.clear();
    }

    // Undoes start(), also when it stopped early: an id of 0 or a null menu root marks a step that
    // was never reached. The watch, the name and the object all carry a bare pointer to this item,
    // so they must be gone before its members are.
    ~GtkStatusItem() override
    {
        g_cancellable_cancel(m_cancellable.get());
        if (m_watch_id)
            g_bus_unwatch_name(m_watch_id);
        if (m_owner_id)
            g_bus_unown_name(m_owner_id);
        if (m_registration)
            g_dbus_connection_unregister_object(m_bus.get(), m_registration);
        if (m_menu_root)
            clear_menu();
    }

    bool start()
    {
        // There is no setter because the interface declares its properties read-only.
        static const GDBusInterfaceVTable vtable { method_call, get_property, nullptr, { nullptr } };
        m_registration = g_dbus_connection_register_object(
            m_bus.get(), item_path, m_node->interfaces[0], &vtable, this, nullptr, nullptr);
        if (m_registration == 0)
            return false;
        // The root takes id 0, which leaves the ids from 1 up to the entries.
        m_menu_root = adopt(dbusmenu_menuitem_new_with_id(0));
        // The menu is filled before the server gets the root, so the first layout a panel can read
        // is complete.
        fill_menu();
        m_menu_server = adopt(dbusmenu_server_new(menu_path));
        dbusmenu_server_set_root(m_menu_server.get(), m_menu_root.get());
        // This callback and the watcher's come later from the main loop, in either order;
        // register_with_watcher() copes with both.
        m_owner_id = g_bus_own_name_on_connection(m_bus.get(), m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            on_name_acquired, on_name_lost, this, nullptr);
        // Panels come and go (a restart, a session without one): each new
        // watcher gets the icon again; without one nothing is said.
        m_watch_id = g_bus_watch_name_on_connection(m_bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            on_watcher_appeared, on_watcher_vanished, this, nullptr);
        return true;
    }

    void update(const StatusItemContent& content) override
    {
        // Both comparisons need the old content, so they come before the assignment below.
        bool tooltip_changed
            = content.tooltip_title != m_content.tooltip_title || content.tooltip_text != m_content.tooltip_text;
        bool menu_changed = content.menu != m_content.menu;
        m_content = content;
        if (menu_changed) {
            // New items in place of the old ones, under the same ids, change the
            // menu's layout: panels read it again at once, also while it is open.
            clear_menu();
            fill_menu();
        }
        // The signal carries no text. Panels answer it by reading the ToolTip property, which is
        // built from m_content, so the new content must already be stored.
        if (tooltip_changed)
            g_dbus_connection_emit_signal(
                m_bus.get(), nullptr, item_path, item_interface, "NewToolTip", nullptr, nullptr);
    }

private:
    void fill_menu()
    {
        for (std::size_t index = 0; index < m_content.menu.size(); ++index) {
            const auto& entry = m_content.menu[index];
            // The id is the entry's index plus one, and separators use up ids too. With the
            // entries Open, separator, Quit, the last gets id 3 and on_item_activated turns that
            // back into index 2.
            auto item = adopt(dbusmenu_menuitem_new_with_id(static_cast<gint>(index + 1)));
            if (entry.kind == StatusMenuEntry::Kind::Separator) {
                dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            } else {
                dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
                dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
                if (entry.kind == StatusMenuEntry::Kind::Toggle) {
                    dbusmenu_menuitem_property_set(
                        item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
                    dbusmenu_menuitem_property_set_int(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                        entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                      : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
                }
                g_signal_connect(
                    item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
            }
            dbusmenu_menuitem_child_append(m_menu_root.get(), item.get());
        }
    }

    void clear_menu()
    {
        // Deleting a child changes the root's own list, so the loop walks a copy.
        GList* children = g_list_copy(dbusmenu_menuitem_get_children(m_menu_root.get()));
        for (GList* child = children; child; child = child->next) {
            auto* item = DBUSMENU_MENUITEM(child->data);
            // Disconnected while the item is certainly alive, since the root's reference goes in
            // the next step. An item that something else still holds can then no longer call into
            // this object.
            g_signal_handlers_disconnect_by_data(item, this);
            dbusmenu_menuitem_child_delete(m_menu_root.get(), item);
        }
        g_list_free(children);
    }

    void register_with_watcher()
    {
        // Called when the name is acquired and when a watcher appears; whichever comes second
        // sends the request. A restarted watcher clears its flag and sets it again, which leads to
        // a new registration under the same name.
        if (!m_name_owned || !m_watcher_present)
            return;
        // Failures are the panel's business: the icon simply is not shown.
        g_dbus_connection_call(
            m_bus.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
            g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(),
            [](GObject* bus, GAsyncResult* result, gpointer) {
                // The reply is fetched only to be released. Nothing here touches the item, because
                // a cancelled call still comes back, possibly after the item is gone.
                if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr))
                    g_variant_unref(reply);
            },
            nullptr);
    }

    // The delegate acts after the panel's call is answered, and never inside
    // a signal of a menu item that its action might replace.
    void later(std::function<void(StatusItemDelegate&)> work)
    {
        using Job = std::function<void()>;
        // The destructor does not remove queued jobs, so one can come up after the item has gone.
        // The work therefore has to stay wrapped by m_liveness.guard.
        auto job = std::make_unique<Job>(
            m_liveness.guard([delegate = &m_delegate, work = std::move(work)] { work(*delegate); }));
        // GLib owns the job from here on and frees it through the last argument, whether it ran or
        // its source was dropped first. The default priority keeps a click from waiting behind
        // ordinary idle work.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<Job*>(data))();
                return G_SOURCE_REMOVE;
            },
            job.release(), [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
    }

    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self)
    {
        // Only the number goes into the job, so the menu item need not live until it runs.
        auto index = static_cast<std::size_t>(dbusmenu_menuitem_get_id(item) - 1);
        static_cast<GtkStatusItem*>(self)->later([index](StatusItemDelegate& delegate) { delegate.choose(index); });
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self)
    {
        auto& item = *static_cast<GtkStatusItem*>(self);
        item.m_name_owned = true;
        item.register_with_watcher();
    }

    static void on_name_lost(GDBusConnection*, const gchar*, gpointer self)
    {
        // Nothing is sent here; getting the name back registers the item again.
        static_cast<GtkStatusItem*>(self)->m_name_owned = false;
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        auto& item = *static_cast<GtkStatusItem*>(self);
        item.m_watcher_present = true;
        item.register_with_watcher();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<GtkStatusItem*>(self)->m_watcher_present = false;
    }

    // Returns a new variant for each read, or null for a name it does not know, which get_property
    // reports as an error.
    GVariant* property(std::string_view name) const
    {
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(m_identity.id.c_str());
        if (name == "Title")
            return g_variant_new_string(m_identity.title.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconName")
            return g_variant_new_string(m_identity.icon_name.c_str());
        // Given whether or not the icon name was kept, so a panel that cannot use the name still
        // has the picture.
        if (name == "IconPixmap")
            return pixmaps(m_identity.icon);
        if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName"
            || name == "AttentionMovieName")
            return g_variant_new_string("");
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return no_pixmaps();
        if (name == "ToolTip") {
            // Panels read the tooltip as markup, and its texts come from the
            // page: a title must not bring markup (or images) of its own.
            g_autofree char* title = g_markup_escape_text(m_content.tooltip_title.c_str(), -1);
            g_autofree char* text = g_markup_escape_text(m_content.tooltip_text.c_str(), -1);
            // The variant copies the strings, so the escaped texts can be freed on return.
            return g_variant_new("(s@a(iiay)ss)", m_identity.icon_name.c_str(), no_pixmaps(), title, text);
        }
        // The panel opens the menu itself, and a click activates the icon.
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (name == "Menu")
            return g_variant_new_object_path(menu_path);
        return nullptr;
    }

    static GVariant* get_property(
        GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error, gpointer self)
    {
        GVariant* value = static_cast<GtkStatusItem*>(self)->property(name);
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
        return value;
    }

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
        GDBusMethodInvocation* invocation, gpointer self)
    {
        auto& item = *static_cast<GtkStatusItem*>(self);
        // None of the declared methods has an out argument, so one empty reply fits them all.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A left click; the menu, the middle click and scrolling do nothing of their own.
        if (g_str_equal(method, "Activate"))
            item.later([](StatusItemDelegate& delegate) { delegate.activate(); });
    }

    GObjectPtr<GDBusConnection> m_bus;
    // Differs from what the caller passed when the theme lacks the icon: its icon name is then
    // empty.
    StatusItemIdentity m_identity;
    StatusItemContent m_content;
    // Held by reference, so the delegate must outlive this item.
    StatusItemDelegate& m_delegate;
    GDBusNodeInfoPtr m_node;
    const std::string m_bus_name;
    GObjectPtr<GCancellable> m_cancellable;
    Liveness m_liveness;
    // Null until start() has registered the object.
    GObjectPtr<DbusmenuMenuitem> m_menu_root;
    GObjectPtr<DbusmenuServer> m_menu_server;
    guint m_registration = 0;
    guint m_owner_id = 0;
    guint m_watch_id = 0;
    // Both flags change only in the bus callbacks, and both must be true before the watcher is
    // called.
    bool m_name_owned = false;
    bool m_watcher_present = false;
};

}

std::unique_ptr<StatusItemExport> export_status_item(
    const StatusItemIdentity& identity, const StatusItemContent& content, StatusItemDelegate& delegate)
{
    auto bus = connect_session_bus();
    if (!bus)
        return nullptr;
    GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(status_item_detail::introspection, nullptr));
    if (!node)
        return nullptr;
    // Built on the heap before start(), because start() hands out the object's address and it must
    // not move afterwards.
    auto item = std::make_unique<status_item_detail::GtkStatusItem>(
        std::move(bus), identity, content, delegate, std::move(node));
    // On failure the item is destroyed here, and its destructor skips the steps that were not
    // reached.
    if (!item->start())
        return nullptr;
    return item;
}

}
