"""A stand-in for the panel's StatusNotifierWatcher
(org.kde.StatusNotifierWatcher) on a test's session bus: records every
RegisterStatusNotifierItem, and reads and drives the registered item and its
menu (com.canonical.dbusmenu) as a panel would."""
import queue

from gi.repository import Gio, GLib

from fake_dbus_service import FakeDBusService

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""
NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class FakeStatusWatcher(FakeDBusService):
    name = NAME
    what = "the fake status watcher"

    def __init__(self, address):
        self.registrations = queue.Queue()
        self.layout_updates = queue.Queue()
        super().__init__(address)

    def export(self, bus):
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        bus.register_object(PATH, info, self._call, self._get, None)
        bus.signal_subscribe(None, MENU_INTERFACE, "LayoutUpdated", None, None,
                             Gio.DBusSignalFlags.NONE, self._layout_updated)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.put((sender, parameters.unpack()[0]))
        invocation.return_value(None)

    def _get(self, connection, sender, path, interface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", []),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    def _layout_updated(self, connection, sender, path, interface, signal, parameters):
        self.layout_updates.put(parameters.unpack())

    def next_registration(self, timeout=20):
        """(sender, service) of the next RegisterStatusNotifierItem."""
        return self.registrations.get(timeout=timeout)


class Item:
    """The registered item and its menu, read and driven as a panel does, from
    a connection of the test's own."""

    def __init__(self, address, service):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.service = service

    def _call(self, path, interface, method, args, reply_type=None):
        reply = self._bus.call_sync(self.service, path, interface, method, args,
                                    GLib.VariantType(reply_type) if reply_type else None,
                                    Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply else None

    def property(self, name):
        return self._call(ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (ITEM_INTERFACE, name)), "(v)")[0]

    def activate(self):
        self._call(ITEM_PATH, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (0, 0)))

    def menu_path(self):
        return self.property("Menu")

    def layout(self):
        """The menu's entries as (id, properties) with the protocol's defaults
        filled in: enabled true, toggle-state absent unless a toggle."""
        revision, (root, props, children) = self._call(
            self.menu_path(), MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child in children:
            ident, properties, _ = child
            entries.append((ident, properties))
        return revision, entries

    def rows(self):
        """The menu as a panel draws it: (label, enabled, check) per entry, "-"
        for a separator; check is None for an entry that is no toggle."""
        drawn = []
        for _, properties in self.layout()[1]:
            if properties.get("type") == "separator":
                drawn.append("-")
                continue
            check = None
            if properties.get("toggle-type") == "checkmark":
                check = properties.get("toggle-state") == 1
            drawn.append((properties.get("label"), properties.get("enabled", True), check))
        return drawn

    def click(self, label):
        for ident, properties in self.layout()[1]:
            if properties.get("label") == label:
                self._call(self.menu_path(), MENU_INTERFACE, "Event",
                           GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)))
                return
        raise AssertionError(f"no menu entry {label!r}")

    def close(self):
        self._bus.close_sync(None)
