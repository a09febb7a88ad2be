"""The application's icon in the panel (StatusNotifierItem) on a private
session bus, read and driven through a stand-in StatusNotifierWatcher as a
panel would: the Dock menu over com.canonical.dbusmenu, its items reaching
the page as Dock actions, the icon bringing the hidden main window back, and
a quiet program while no panel is there."""
import signal
import unittest

import harness
from fake_status_watcher import FakeStatusWatcher, Item

SHOW_AND_QUIT = ["-", ("Show Tessaly", True, None), ("Quit Tessaly", True, None)]
# The Dock menu's table: no track, and a playing track with shuffle on.
NO_TRACK = [
    ("Play", True, None), ("Next", False, None), ("Previous", False, None), "-",
    ("Shuffle", False, False), ("Repeat", False, False),
] + SHOW_AND_QUIT
PLAYING_SHUFFLED = [
    ("Pause", True, None), ("Next", True, None), ("Previous", True, None), "-",
    ("Shuffle", True, True), ("Repeat", True, False),
] + SHOW_AND_QUIT
PAUSED_REPEATING = [
    ("Play", True, None), ("Next", True, None), ("Previous", True, None), "-",
    ("Shuffle", True, False), ("Repeat", True, True),
] + SHOW_AND_QUIT


class StatusIcon(harness.MediaControlsTestCase):
    page = "status_icon.html"

    def play(self, scene):
        self.scene = scene
        while self.server.next_report("scene")["scene"] != scene:
            pass

    def watcher(self):
        watcher = FakeStatusWatcher(self.bus.address)
        self.addCleanup(watcher.close)
        return watcher

    def item(self, service):
        item = Item(self.bus.address, service)
        self.addCleanup(item.close)
        return item

    def start_with_panel(self):
        watcher = self.watcher()
        program = self.start(env=self.bus.env())
        sender, service = watcher.next_registration()
        self.play("none")
        return watcher, self.item(service), program

    def test_the_menu_is_the_dock_menu_and_follows_each_report(self):
        watcher, item, _ = self.start_with_panel()
        self.assertEqual(item.property("Title"), "Tessaly")
        self.assertEqual(item.property("Id"), "app.tessaly.player")
        self.assertFalse(item.property("ItemIsMenu"))
        # The development build is not installed, so the panel gets the picture.
        [(width, height, pixels)] = item.property("IconPixmap")
        self.assertEqual((width, height, len(pixels)), (32, 32, 32 * 32 * 4))
        self.wait_for(item.rows, NO_TRACK, "the menu without a track")
        self.assertEqual(item.property("ToolTip")[2:], ("Tessaly", ""))

        while not watcher.layout_updates.empty():
            watcher.layout_updates.get()
        before, _ = item.layout()
        self.play("playing")
        # The panel is told, without opening the menu again.
        watcher.layout_updates.get(timeout=harness.TIMEOUT)
        self.wait_for(item.rows, PLAYING_SHUFFLED, "the menu of a playing track with shuffle on")
        self.assertGreater(item.layout()[0], before)
        self.wait_for(lambda: item.property("ToolTip")[2:], ("Blue in Green", "Miles Davis"), "the tooltip")

        for label, action in (("Next", "next"), ("Previous", "previous"), ("Pause", "play_pause"),
                              ("Shuffle", "toggle_shuffle"), ("Repeat", "toggle_repeat")):
            with self.subTest(item=label):
                item.click(label)
                self.assertEqual(self.server.next_report("action")["action"], action)

        self.play("paused")
        self.wait_for(item.rows, PAUSED_REPEATING, "the menu of a paused track with repeat on")
        # Panels read the tooltip as markup: the page's texts come escaped.
        self.wait_for(lambda: item.property("ToolTip")[2:], ("So What &lt;b&gt;live&lt;/b&gt;", "Miles Davis &amp; Co"),
                      "the escaped tooltip")
        item.click("Play")
        self.assertEqual(self.server.next_report("action")["action"], "play_pause")

        # Without a track, Next is disabled and sends nothing: the next action
        # the page sees is Play's.
        self.play("none")
        self.wait_for(item.rows, NO_TRACK, "the menu without a track again")
        # The tooltip follows the Media Session, which reaches the program on
        # a path of its own: it may come a moment after the menu.
        self.wait_for(lambda: item.property("ToolTip")[2:], ("Tessaly", ""), "the tooltip without a track")
        item.click("Next")
        item.click("Play")
        self.assertEqual(self.server.next_report("action")["action"], "play_pause")

    def test_activating_the_icon_or_show_brings_the_hidden_main_window_back_and_quit_ends_normally(self):
        _, item, program = self.start_with_panel()
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        for bring_back in (item.activate, lambda: item.click("Show Tessaly")):
            desktop.request_close(window)
            desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")
            bring_back()
            desktop.wait_until(lambda: desktop.is_mapped(window), what="the main window to come back")
        item.click("Quit Tessaly")
        status, err = program.wait()
        self.assertEqual(status, 0, err)

    def test_without_a_panel_nothing_is_said_and_each_new_panel_gets_the_icon(self):
        program = self.start(env=self.bus.env())
        self.play("none")
        self.assertTrue(program.running())

        first = self.watcher()
        _, service = first.next_registration()
        self.assertTrue(service.startswith("org.kde.StatusNotifierItem-"), service)
        # The panel restarts: its successor gets the icon again, with the same menu.
        first.close()
        second = self.watcher()
        self.assertEqual(second.next_registration()[1], service)
        self.wait_for(self.item(service).rows, NO_TRACK, "the menu after the panel restarted")

        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        for word in ("StatusNotifier", "dbusmenu", "Watcher", "status icon"):
            self.assertNotIn(word, err)


if __name__ == "__main__":
    unittest.main()
