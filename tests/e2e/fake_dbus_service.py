"""What every stand-in desktop service on a test's session bus shares: a
thread and a GLib main context of its own, so that it answers while the test
blocks on the program; its connection to the bus; the well-known name it owns;
and its end."""
import threading

from gi.repository import Gio, GLib

# RequestName: fail at once rather than queue behind another owner.
DO_NOT_QUEUE = 4
PRIMARY_OWNER = 1


class FakeDBusService:
    """Connects to the bus at `address`, lets the subclass export its objects
    (export), then owns `name`; the constructor returns once the service
    answers. A subclass sets up the state its handlers use before it calls
    this constructor, as calls may arrive as soon as the name is owned."""

    name = None
    what = "the fake service"

    def __init__(self, address):
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._ready = threading.Event()
        self._failure = None
        self._bus = None
        self._thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError(f"{self.what} did not start")
        if self._failure is not None:
            raise RuntimeError(f"{self.what} did not start: {self._failure}")

    def export(self, bus):
        """Registers the service's objects (and any signal subscriptions) on
        `bus`; runs on the service's thread, before the name is owned."""
        raise NotImplementedError

    def _run(self, address):
        # Handlers run where objects were registered: on this thread's context.
        self._context.push_thread_default()
        try:
            flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            self.export(self._bus)
            reply = self._bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (self.name, DO_NOT_QUEUE)), None, Gio.DBusCallFlags.NONE, -1, None,
            )
            if reply.unpack()[0] != PRIMARY_OWNER:
                raise RuntimeError("could not own " + self.name)
        except Exception as failure:
            # Handed to the constructor, which fails the test with it.
            self._failure = failure
            if self._bus is not None:
                self._bus.close_sync(None)
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        # Closing gives up the name, so that nothing waits on a service that
        # no longer answers.
        self._bus.close_sync(None)
        self._context.pop_thread_default()

    def close(self):
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(10)
