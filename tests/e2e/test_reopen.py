"""Every way the program offers back to its main window, under a real window
manager (openbox): the panel icon's activation, its "Show Tessaly", the media
controls' Raise, a second launch and a click on a notification each bring a
minimised main window back to the normal state and make it the active one."""
import subprocess
import unittest

import harness
from fake_notifications import FakeNotificationService
from fake_status_watcher import FakeStatusWatcher, Item
from gi.repository import GLib


class Reopen(harness.ProgramTestCase):
    page = "notify.html"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wm = harness.WindowManager()

    @classmethod
    def tearDownClass(cls):
        cls.wm.close()
        super().tearDownClass()

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)
        self.server.discard_reports()
        self.bus = harness.SessionBus()
        self.addCleanup(self.bus.close)
        self.watcher = FakeStatusWatcher(self.bus.address)
        self.addCleanup(self.watcher.close)
        self.notifications = FakeNotificationService(self.bus.address)
        self.addCleanup(self.notifications.close)

    def test_each_way_back_restores_a_minimised_main_window_and_makes_it_active(self):
        program = self.start(env=self.bus.env())
        _, service = self.watcher.next_registration()
        item = Item(self.bus.address, service)
        self.addCleanup(item.close)
        shown = self.notifications.next_call("Notify")
        self.server.next_report("permission")
        main = self.wm.client_with_role("main")

        def second_launch():
            done = subprocess.run([harness.binary()], env=program.env, capture_output=True, timeout=20)
            self.assertEqual(done.returncode, 0, done.stderr)

        ways_back = {
            "panel icon": item.activate,
            "Show Tessaly": lambda: item.click("Show Tessaly"),
            "media controls Raise": lambda: self.bus.call("org.mpris.MediaPlayer2", "Raise"),
            "second launch": second_launch,
            "notification click": lambda: self.notifications.emit(
                "ActionInvoked", GLib.Variant("(us)", (shown["id"], "default"))),
        }
        for name, bring_back in ways_back.items():
            with self.subTest(way=name):
                self.wm.minimize(main)
                harness.wait_until(lambda: self.wm.active() != main, what="the minimised window to lose the focus")
                bring_back()
                harness.wait_until(lambda: self.wm.state(main) == harness.WindowManager.NORMAL,
                                   what=f"{name} to restore the main window")
                harness.wait_until(lambda: self.wm.active() == main, what=f"{name} to make the main window active")
        self.server.next_report("clicked")


if __name__ == "__main__":
    unittest.main()
