"""Stand-ins for the desktop services whose Inhibit answers with a cookie
that holds until it is handed back: GNOME's session manager and the
freedesktop power-management inhibitor of Xfce's and KDE's power managers.
They grant every request and record each call with its arguments."""
import itertools
import queue

from gi.repository import Gio, GLib

from fake_dbus_service import FakeDBusService


class FakeCookieInhibitor(FakeDBusService):
    path = None
    interface = None
    inhibit_arguments = None
    uninhibit = None

    def __init__(self, address):
        self.calls = queue.Queue()
        self._cookies = itertools.count(1000)
        super().__init__(address)

    def export(self, bus):
        xml = f"""
        <node><interface name="{self.interface}">
          <method name="Inhibit">{self.inhibit_arguments}<arg type="u" name="cookie" direction="out"/></method>
          <method name="{self.uninhibit}"><arg type="u" name="cookie" direction="in"/></method>
        </interface></node>"""
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        bus.register_object(self.path, info, self._call, None, None)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Inhibit":
            cookie = next(self._cookies)
            self.calls.put(("Inhibit", parameters.unpack(), cookie))
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        else:
            self.calls.put((method, parameters.unpack()[0]))
            invocation.return_value(None)

    def next_call(self, timeout=20):
        return self.calls.get(timeout=timeout)


class FakeSessionManager(FakeCookieInhibitor):
    name = "org.gnome.SessionManager"
    what = "the fake session manager"
    path = "/org/gnome/SessionManager"
    interface = "org.gnome.SessionManager"
    inhibit_arguments = """<arg type="s" name="app_id" direction="in"/><arg type="u" name="toplevel_xid" direction="in"/>
        <arg type="s" name="reason" direction="in"/><arg type="u" name="flags" direction="in"/>"""
    uninhibit = "Uninhibit"


class FakePowerManager(FakeCookieInhibitor):
    name = "org.freedesktop.PowerManagement"
    what = "the fake power manager"
    path = "/org/freedesktop/PowerManagement/Inhibit"
    interface = "org.freedesktop.PowerManagement.Inhibit"
    inhibit_arguments = """<arg type="s" name="application" direction="in"/>
        <arg type="s" name="reason" direction="in"/>"""
    uninhibit = "UnInhibit"
