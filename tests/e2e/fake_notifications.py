"""A stand-in for the desktop's notification service
(org.freedesktop.Notifications) on a test's session bus: records every
Notify and CloseNotification call and can send the service's signals."""
import queue
import threading
import time

from gi.repository import Gio, GLib

from fake_dbus_service import FakeDBusService

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def unpack_hints(hints):
    """The hints as a dict; a picture's pixels as bytes. (Unpacking them
    element by element takes PyGObject seconds for one picture.)"""
    unpacked = {}
    for index in range(hints.n_children()):
        entry = hints.get_child_value(index)
        name, value = entry.get_child_value(0).get_string(), entry.get_child_value(1).get_variant()
        if name == "image-data" and value.get_type_string() == "(iiibiiay)":
            fields = [value.get_child_value(i).unpack() for i in range(6)]
            unpacked[name] = (*fields, value.get_child_value(6).get_data_as_bytes().get_data())
        else:
            unpacked[name] = value.unpack()
    return unpacked


class FakeNotificationService(FakeDBusService):
    name = NAME
    what = "the fake notification service"

    def __init__(self, address, capabilities=("actions", "body")):
        self.capabilities = list(capabilities)
        self.calls = queue.Queue()
        self._next_id = 0
        super().__init__(address)

    def export(self, bus):
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        bus.register_object(PATH, info, self._call, None, None)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            self._next_id += 1
            app_name, replaces, icon, summary, body, actions = (parameters.get_child_value(i).unpack() for i in range(6))
            hints = unpack_hints(parameters.get_child_value(6))
            self.calls.put(("Notify", dict(id=self._next_id, app_name=app_name, icon=icon, summary=summary,
                                           body=body, actions=actions, hints=hints, replaces=replaces)))
            invocation.return_value(GLib.Variant("(u)", (self._next_id,)))
        elif method == "CloseNotification":
            self.calls.put(("CloseNotification", parameters.unpack()[0]))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            self.calls.put(("GetCapabilities", None))
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tessaly-tests", "1", "1.2")))

    def calls_within(self, seconds):
        """Every call recorded from now until `seconds` have passed."""
        deadline = time.monotonic() + seconds
        calls = []
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return calls
            try:
                calls.append(self.calls.get(timeout=remaining))
            except queue.Empty:
                pass

    def next_call(self, method, timeout=20):
        while True:
            name, data = self.calls.get(timeout=timeout)
            if name == method:
                return data

    def emit(self, signal, variant):
        done = threading.Event()

        def send(*_):
            self._bus.emit_signal(None, PATH, NAME, signal, variant)
            self._bus.flush_sync(None)
            done.set()
            return False

        source = GLib.idle_source_new()
        source.set_callback(send)
        source.attach(self._context)
        done.wait(10)
