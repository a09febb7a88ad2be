"""A stand-in for the desktop portal's Inhibit interface
(org.freedesktop.portal.Inhibit on org.freedesktop.portal.Desktop) on a test's
session bus: records every Inhibit call and the Close of the request object
that each one hands back."""
import queue
import threading

from gi.repository import Gio, GLib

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


class FakeInhibitPortal:
    def __init__(self, address):
        self.calls = queue.Queue()
        self._requests = {}
        self._next = 0
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("the fake portal did not start")

    def _run(self, address):
        self._context.push_thread_default()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST).interfaces[0]
        info = Gio.DBusNodeInfo.new_for_xml(INHIBIT).interfaces[0]
        self._bus.register_object(PATH, info, self._inhibit, lambda *_: GLib.Variant("u", 3), None)
        reply = self._bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            GLib.Variant("(su)", (NAME, 4)), None, Gio.DBusCallFlags.NONE, -1, None,
        )
        if reply.unpack()[0] != 1:
            raise RuntimeError("could not own " + NAME)
        self._ready.set()
        self._loop.run()

    def _inhibit(self, connection, sender, path, interface, method, parameters, invocation):
        window, flags, options = parameters.unpack()
        self._next += 1
        token = options.get("handle_token", f"t{self._next}")
        handle = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        self._requests[handle] = self._bus.register_object(handle, self._request_info, self._close, None, None)
        self.calls.put(("Inhibit", dict(window=window, flags=flags, options=options, handle=handle, sender=sender)))
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def _close(self, connection, sender, path, interface, method, parameters, invocation):
        registration = self._requests.pop(path, None)
        if registration is not None:
            self._bus.unregister_object(registration)
        self.calls.put(("Close", path))
        invocation.return_value(None)

    def next_call(self, timeout=20):
        return self.calls.get(timeout=timeout)

    def close(self):
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(10)
