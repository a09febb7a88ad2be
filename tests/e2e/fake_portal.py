"""A stand-in for the desktop portal's Inhibit interface
(org.freedesktop.portal.Inhibit on org.freedesktop.portal.Desktop) on a test's
session bus: grants every Inhibit call (the request's Response says 0) and
records it and the Close of the request object that each one hands back."""
import queue

from gi.repository import Gio, GLib

from fake_dbus_service import FakeDBusService

INHIBIT = """
<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/><arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
REQUEST = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
  </interface>
</node>
"""
NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SUSPEND = 4
# The Response that grants a request.
GRANTED = 0


class FakeInhibitPortal(FakeDBusService):
    name = NAME
    what = "the fake portal"

    def __init__(self, address):
        self.calls = queue.Queue()
        self._requests = {}
        self._next = 0
        super().__init__(address)

    def export(self, bus):
        self._request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST).interfaces[0]
        info = Gio.DBusNodeInfo.new_for_xml(INHIBIT).interfaces[0]
        bus.register_object(PATH, info, self._inhibit, lambda *_: GLib.Variant("u", 3), None)

    def _inhibit(self, connection, sender, path, interface, method, parameters, invocation):
        window, flags, options = parameters.unpack()
        self._next += 1
        token = options.get("handle_token", f"t{self._next}")
        handle = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        self._requests[handle] = self._bus.register_object(handle, self._request_info, self._close, None, None)
        self.calls.put(("Inhibit", dict(window=window, flags=flags, options=options, handle=handle, sender=sender)))
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        # As the real portal: the answer comes after the request's path, to the caller alone.
        self._bus.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                              GLib.Variant("(ua{sv})", (GRANTED, {})))

    def _close(self, connection, sender, path, interface, method, parameters, invocation):
        registration = self._requests.pop(path, None)
        if registration is not None:
            self._bus.unregister_object(registration)
        self.calls.put(("Close", path))
        invocation.return_value(None)

    def next_call(self, timeout=20):
        return self.calls.get(timeout=timeout)
