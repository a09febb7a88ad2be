"""Web notifications on the desktop: a stand-in notification service on the
test's private session bus records what the program shows; a click on a
notification brings the hidden main window back and reaches the page's
handler; close() withdraws one; another origin is denied."""
import unittest

import harness
from fake_notifications import FakeNotificationService
from harness import SessionBus


class Notifications(harness.ProgramTestCase):
    page = "notify.html"

    def setUp(self):
        self.server.discard_reports()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.service = FakeNotificationService(self.bus.address)
        self.addCleanup(self.service.close)

    def test_the_app_notifies_under_its_name_and_a_click_shows_the_main_window(self):
        self.start(env=self.bus.env())
        self.assertEqual(self.server.next_report("permission")["permission"], "granted")
        shown = self.service.next_call("Notify")
        self.assertEqual(
            (shown["app_name"], shown["summary"], shown["body"], shown["icon"]),
            ("Tessaly", "Now playing", "x", "app.tessaly.player"),
        )
        self.assertIn("default", shown["actions"])
        self.assertEqual(shown["hints"].get("desktop-entry"), "app.tessaly.player")

        withdrawn = self.service.next_call("Notify")
        self.assertEqual(withdrawn["summary"], "Withdrawn")
        self.assertEqual(self.service.next_call("CloseNotification"), withdrawn["id"])

        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")

        from gi.repository import GLib

        self.service.emit("ActionInvoked", GLib.Variant("(us)", (shown["id"], "default")))
        desktop.wait_until(lambda: desktop.is_mapped(window), what="the main window to come back")
        self.server.next_report("clicked")


class OtherOrigin(harness.ProgramTestCase):
    page = "notify_redirect.html"

    def test_another_origin_gets_denied(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        service = FakeNotificationService(bus.address)
        self.addCleanup(service.close)
        self.server.discard_reports()
        self.start(env=bus.env())
        report = self.server.next_report("other permission")
        # WebKit keeps a refusal for the request only: permission reads "default" again after it.
        self.assertEqual((report["before"], report["asked"]), ("default", "denied"))
        self.assertNotEqual(report["after"], "granted")
        with self.assertRaises(Exception):
            service.next_call("Notify", timeout=2)


class NoSessionBus(harness.ProgramTestCase):
    page = "notify.html"

    def test_without_a_session_bus_notifications_are_dropped_silently(self):
        import shutil
        import signal
        import tempfile

        runtime = tempfile.mkdtemp(prefix="tessaly-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        program = self.start(env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": runtime})
        self.assertEqual(self.server.next_report("permission")["permission"], "granted")
        self.assertTrue(program.running())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("Notifications", err)


if __name__ == "__main__":
    unittest.main()
