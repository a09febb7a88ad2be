"""The real desktop portal (xdg-desktop-portal with its GTK backend and the
permission store) on a suite's sealed session bus, as an Xfce session runs it:
XDG_CURRENT_DESKTOP=XFCE and no GNOME session manager. And a monitor of the
bus that keeps every Response the portal sends, which goes to the caller
alone, so that a test reads what the portal answered."""
import queue

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
GTK_BACKEND = "org.freedesktop.impl.portal.desktop.gtk"
PERMISSION_STORE = "org.freedesktop.impl.portal.PermissionStore"


def services(desktop="XFCE"):
    """What the bus starts on demand for the portal of `desktop`."""
    session = ["/usr/bin/env", f"XDG_CURRENT_DESKTOP={desktop}"]
    return {
        PORTAL: session + ["/usr/libexec/xdg-desktop-portal"],
        GTK_BACKEND: session + ["/usr/libexec/xdg-desktop-portal-gtk"],
        PERMISSION_STORE: ["/usr/libexec/xdg-permission-store"],
    }


def start(bus, desktop="XFCE"):
    """Provides the portal on the bus and starts it with its backend, so that
    the program's first request does not wait for them to start."""
    bus.provide(services(desktop))
    for name in (PERMISSION_STORE, GTK_BACKEND, PORTAL):
        bus.start_service(name)


class Responses:
    """Every org.freedesktop.portal.Request.Response on the bus, as
    (request path, response code, results), in order."""

    def __init__(self, address):
        self.answers = queue.Queue()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._bus.add_filter(self._seen)
        rule = "type='signal',interface='org.freedesktop.portal.Request',member='Response'"
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", ([rule], 0)), None, Gio.DBusCallFlags.NONE, -1,
                            None)

    def _seen(self, connection, message, incoming):
        if incoming and message.get_member() == "Response":
            code, results = message.get_body().unpack()
            self.answers.put((message.get_path(), code, results))
            return None
        return message

    def next(self, timeout=20):
        return self.answers.get(timeout=timeout)

    def close(self):
        self._bus.close_sync(None)
