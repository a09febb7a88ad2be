"""The menu bar and the About window, driven from the keyboard with xdotool.
The About page is read back through the accessibility bus (AT-SPI), which
WebKit fills from the page it shows."""
import subprocess
import time
import unittest

import harness

xdotool = harness.xdotool


class MenuAndAbout(harness.ProgramTestCase):
    page = "menu.html"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The tree is read from this process too, over the same bus.
        cls.bus = harness.accessibility_bus()

    def launch(self, url_handler=False):
        program = self.start(env=harness.accessibility_env(), url_handler=url_handler)
        self.server.next_report("loaded")
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        return program, desktop, main

    def focus(self, window):
        xdotool("windowfocus", "--sync", window.id)

    def keys(self, window, *keys):
        self.focus(window)
        for key in keys:
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.3)

    def open_about(self, main):
        # F10 opens the first menu, the application menu; its first item is About.
        self.keys(main, "F10", "Down", "Return")

    def test_ctrl_w_hides_the_main_window_and_the_program_runs_on(self):
        program, desktop, main = self.launch()
        self.keys(main, "ctrl+w")
        desktop.wait_until(lambda: not desktop.is_mapped(main), what="the main window to hide")
        first = self.server.next_report("tick")["tick"]
        self.assertGreater(self.server.next_report("tick")["tick"], first)
        self.assertTrue(program.running())

    def test_ctrl_q_quits_with_status_0(self):
        program, _, main = self.launch()
        self.keys(main, "ctrl+q")
        status, err = program.wait()
        self.assertEqual(status, 0, err)

    def test_edit_shortcuts_act_on_the_focused_page(self):
        _, _, main = self.launch()
        # Select All, Copy, then Paste at the end: the field holds its text twice.
        self.keys(main, "ctrl+a", "ctrl+c", "End", "ctrl+v")
        self.assertEqual(self.server.next_report("edited")["value"], "tunetune")

    def test_ctrl_f_stays_with_the_page(self):
        program, _, main = self.launch()
        self.keys(main, "ctrl+f")
        self.server.next_report("find-key")
        self.assertTrue(program.running())

    def test_changelog_reaches_the_page_as_a_plain_event(self):
        _, _, main = self.launch()
        # Left from the first menu wraps around to the last, Help, whose first
        # item is Changelog.
        self.keys(main, "F10", "Left", "Down", "Return")
        report = self.server.next_report("changelog")
        self.assertEqual(report["count"], 1)
        self.assertEqual(report["type"], "show-changelog")
        self.assertFalse(report["isCustom"])

    def test_the_about_window_shows_the_version_and_the_icon_once_and_keeps_its_page(self):
        program, desktop, main = self.launch(url_handler=True)
        self.open_about(main)
        desktop.wait_until(lambda: len(desktop.shown_windows_with_role("about")) == 1, what="the About window")
        about = desktop.shown_windows_with_role("about")[0]
        geometry = about.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (320, 280))
        self.assertEqual(desktop.title(about), "")

        tree = harness.Accessibility(program.process.pid)
        page = tree.find(lambda n: n.get_role_name() == "document web" and self.holds_version(tree, n), what="About page")
        texts = [tree.text(n).strip() for n in tree.walk(page) if tree.text(n).strip()]
        self.assertEqual(texts[:2], ["Tessaly", "Version 1.0.13"])
        icon = tree.find(lambda n: n.get_role_name() == "image", what="icon")
        self.assert_icon_drawn(desktop, about, tree, icon)

        # A second About only brings the open window forward.
        self.open_about(main)
        desktop.wait_until(lambda: self.has_focus(about), what="the About window to take the focus")
        self.assertEqual(len(desktop.shown_windows_with_role("about")), 1)

        link = tree.find(lambda n: n.get_role_name() == "link", what="credit link")
        x, y, width, height = self.on_screen(desktop, about, tree, link)
        xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        xdotool("click", "1")
        self.assertEqual(program.opened_urls(), ["https://tessaly.app/about"])
        harness.holds_for(lambda: len(desktop.shown_windows_with_role("about")) == 1, 1, "one About window")
        self.assertTrue(self.holds_version(tree, tree.find(lambda n: n.get_role_name() == "document web" and self.holds_version(tree, n), what="About page after the click")))

    def has_focus(self, window):
        focused = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=10)
        return focused.stdout.strip() == str(window.id)

    def holds_version(self, tree, node):
        return any(tree.text(n).strip() == "Version 1.0.13" for n in tree.walk(node))

    def on_screen(self, desktop, window, tree, node):
        """Where a node of the window's page is on the screen. The window's
        own position comes from X: without a window manager the page does not
        always know it."""
        box = node.get_extents(tree.Atspi.CoordType.WINDOW)
        origin = window.translate_coords(desktop.root, 0, 0)
        return -origin.x + box.x, -origin.y + box.y, box.width, box.height

    def assert_icon_drawn(self, desktop, window, tree, icon):
        """The icon on screen: 96 by 96, the record's white centre, its
        gradient, and rounded corners that let the dark page show through."""
        x, y, width, height = self.on_screen(desktop, window, tree, icon)
        self.assertEqual((width, height), (96, 96))

        def pixel(dx, dy):
            image = desktop.root.get_image(x + dx, y + dy, 1, 1, harness.X.ZPixmap, 0xFFFFFFFF)
            blue, green, red = image.data[0], image.data[1], image.data[2]
            return red, green, blue

        def near(colour, expected, slack=24):
            return all(abs(a - b) <= slack for a, b in zip(colour, expected))

        def drawn():
            red, green, blue = pixel(12, 48)
            return (
                near(pixel(1, 1), (0x1C, 0x1C, 0x1E))
                and near(pixel(48, 48), (247, 247, 250))
                and blue > red + 60
            )

        # The page can be read before WebKit has drawn it, so wait for the drawing.
        try:
            desktop.wait_until(drawn, timeout=10, what="the icon")
        except AssertionError:
            self.fail(f"icon pixels: corner {pixel(1, 1)}, centre {pixel(48, 48)}, side {pixel(12, 48)}")


if __name__ == "__main__":
    unittest.main()
