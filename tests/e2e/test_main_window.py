"""The main window: its title and size, the scripts every page gets, and
closing it, which hides it while the page keeps running."""
import signal
import unittest

import harness


class MainWindow(harness.ProgramTestCase):
    def test_window_is_titled_and_sized_and_the_page_sees_the_version(self):
        program = self.start()
        loaded = self.server.next_report("loaded")
        self.assertEqual(loaded["version"], "1.0.13")
        self.assertEqual(loaded["versionType"], "string")
        self.assertEqual((loaded["width"], loaded["height"]), (1200, 800))

        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        geometry = window.get_geometry()
        # The menu bar sits inside the window, above the page's 1200 by 800.
        self.assertEqual(geometry.width, 1200)
        self.assertGreater(geometry.height, 800)
        self.assertLess(geometry.height, 860)
        self.assertTrue(desktop.is_mapped(window))
        self.assertTrue(program.running())

    def test_closing_the_main_window_hides_it_and_the_page_keeps_running(self):
        program = self.start()
        self.server.next_report("loaded")
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")

        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")
        self.assertTrue(program.running())
        # The page goes on while hidden: its timer keeps reporting.
        first = self.server.next_report("tick")["tick"]
        later = self.server.next_report("tick", timeout=10)["tick"]
        self.assertGreater(later, first)
        self.assertTrue(program.running())

        program.signal(signal.SIGTERM)
        status, _ = program.wait()
        self.assertEqual(status, 0)


class PageHardening(harness.ProgramTestCase):
    page = "hardening.html"

    BLOCKED = {
        "Cmd+Shift+I", "Cmd+Option+Shift+I", "Cmd+Option+I", "Cmd+Option+C", "Cmd+Option+J", "Cmd+Option+Shift+J",
        "F12", "Ctrl+F12",
    }
    PASSED = {"Cmd+I", "Cmd+Option+K", "Cmd+Option+I (upper case)", "Cmd+Shift+i", "Ctrl+Shift+I", "Option+I", "f12", "a"}

    def test_developer_shortcuts_and_the_context_menu_are_stopped_and_nothing_else(self):
        self.start()
        results = self.server.next_report("hardening")["results"]
        for name in sorted(self.BLOCKED):
            with self.subTest(shortcut=name):
                self.assertEqual(results[name], {"prevented": True, "seenByPage": False})
        for name in sorted(self.PASSED):
            with self.subTest(shortcut=name):
                self.assertEqual(results[name], {"prevented": False, "seenByPage": True})
        self.assertTrue(results["contextmenu"]["prevented"])


if __name__ == "__main__":
    unittest.main()
