"""Life with the desktop session: "Start at Login" and its XDG autostart
entry, a hidden start, and the mini player, driven from the keyboard with
xdotool and read back through the accessibility bus (AT-SPI) as a screen
reader reads the program's native widgets."""
import json
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness

xdotool = harness.xdotool
ENTRY = pathlib.PurePath("autostart", "app.tessaly.player.desktop")


def keys(window, *pressed):
    xdotool("windowfocus", "--sync", window.id)
    for key in pressed:
        xdotool("key", "--clearmodifiers", key)


class SessionTestCase(harness.AudioTestCase):
    page = "session.html"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = harness.accessibility_bus()

    def setUp(self):
        self.server.discard_reports()

    def launch(self, args=(), home=None):
        program = self.start(env=harness.accessibility_env(**self.sound.env()), args=args, home=home)
        return program, self.desktop(), harness.Accessibility(program.process.pid)

    def launch_again(self, program, *args):
        done = subprocess.run([harness.binary(), *args], env=program.env, capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))

    def node_named(self, tree, name, role, within=None, timeout=harness.TIMEOUT):
        def matches(node):
            return node.get_name() == name and node.get_role_name() == role
        if within is None:
            return tree.find(matches, timeout=timeout, what=f"{role} {name!r}")
        return harness.wait_until(lambda: next((n for n in tree.walk(within) if matches(n)), None),
                                  timeout, f"{role} {name!r}")

    def private_home(self):
        """A home folder the test fills before the program starts."""
        home = tempfile.mkdtemp(prefix="tessaly-e2e-")
        self.addCleanup(shutil.rmtree, home, True)
        return home

    def is_checked(self, tree, node):
        return node.get_state_set().contains(tree.Atspi.StateType.CHECKED)

    def main_windows_shown(self, desktop):
        return desktop.shown_windows_with_role("main")


class Session(SessionTestCase):
    """One class, so that the tone is made and the sound server started once."""

    def entry(self, program):
        return pathlib.Path(program.env["XDG_CONFIG_HOME"]) / ENTRY

    def choose_start_at_login(self, main):
        # F10 opens the application menu; About, Check for Updates..., then Start at Login.
        keys(main, "F10", "Down", "Down", "Down", "Return")

    def test_ticking_writes_a_valid_hidden_entry_and_unticking_removes_it(self):
        program, desktop, tree = self.launch()
        self.server.next_report("playing")
        main = desktop.find_window("Tessaly")
        item = self.node_named(tree, "Start at Login", "check menu item")
        self.assertFalse(self.is_checked(tree, item))
        entry = self.entry(program)
        self.assertFalse(entry.exists())

        self.choose_start_at_login(main)
        harness.wait_until(entry.exists, what="the autostart entry")
        validated = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assertEqual(validated.stdout.strip(), "")
        lines = entry.read_text().splitlines()
        self.assertIn(f"Exec={os.path.realpath(harness.binary())} --hidden", lines)
        self.assertIn("Type=Application", lines)
        harness.wait_until(lambda: self.is_checked(tree, item), what="the tick")
        # Nothing else is written beside the entry.
        self.assertEqual(os.listdir(entry.parent), [entry.name])

        self.choose_start_at_login(main)
        harness.wait_until(lambda: not entry.exists(), what="the entry to go")
        harness.wait_until(lambda: not self.is_checked(tree, item), what="the tick to go")

    def test_an_entry_present_at_start_is_ticked_and_one_removed_meanwhile_is_not(self):
        home = self.private_home()
        entry = pathlib.Path(home, ".config") / ENTRY
        entry.parent.mkdir(parents=True)
        entry.write_text("[Desktop Entry]\nType=Application\nName=Tessaly\nExec=/usr/bin/true\n")
        program, desktop, tree = self.launch(home=home)
        self.server.next_report("playing")
        item = self.node_named(tree, "Start at Login", "check menu item")
        self.assertTrue(self.is_checked(tree, item))

        # The user removes it in the desktop's settings; the menu shows that when it opens.
        entry.unlink()
        keys(desktop.find_window("Tessaly"), "F10")
        harness.wait_until(lambda: not self.is_checked(tree, item), what="the tick to go")
        keys(desktop.find_window("Tessaly"), "Escape")


    def test_a_hidden_start_plays_without_a_window_and_a_second_launch_shows_it(self):
        program, desktop, _ = self.launch(args=("--hidden",))
        self.assertEqual(self.server.next_report("playing")["hidden"], True)
        self.wait_for(lambda: bool(self.sound.streams()), True, "sound")
        self.assertEqual(self.main_windows_shown(desktop), [])

        # The autostart entry run again while the program runs leaves it hidden ...
        self.launch_again(program, "--hidden")
        # ... and a launch from the desktop's launcher shows it.
        self.launch_again(program)
        desktop.wait_until(lambda: self.main_windows_shown(desktop), what="the main window to show")
        main = self.main_windows_shown(desktop)[0]

        # A hidden launch leaves a shown window shown.
        self.launch_again(program, "--hidden")
        self.launch_again(program)
        self.assertTrue(desktop.is_mapped(main))

    def test_the_window_state_is_kept_as_if_the_window_had_shown_at_its_place(self):
        home = self.private_home()
        folder = pathlib.Path(home, ".config", "app.tessaly.player")
        folder.mkdir(parents=True)
        saved = {"x": 210, "y": 160, "width": 900, "height": 640, "prev_x": 210, "prev_y": 160,
                 "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        (folder / ".window-state.json").write_text(json.dumps({"main": saved}))
        program, desktop, _ = self.launch(args=("--hidden",), home=home)
        self.server.next_report("playing")
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        main = json.loads((folder / ".window-state.json").read_text())["main"]
        self.assertEqual({key: main[key] for key in ("x", "y", "width", "height", "maximized")},
                         {key: saved[key] for key in ("x", "y", "width", "height", "maximized")})

    def test_the_mini_player_names_the_track_and_controls_the_hidden_page(self):
        program, desktop, tree = self.launch()
        self.server.next_report("playing")
        main = desktop.find_window("Tessaly")
        # The Window menu is the second from the right: Help, then Window. Its
        # items are Minimize, a separator, then Mini Player.
        keys(main, "F10", "Left", "Left", "Down", "Down", "Return")
        shown = desktop.find_window("Tessaly Mini Player")
        self.assertEqual(desktop.shown_windows_with_role("mini-player"), [shown])

        frame = self.node_named(tree, "Tessaly Mini Player", "frame")
        self.node_named(tree, "Blue in Green", "label", within=frame)
        self.node_named(tree, "Miles Davis", "label", within=frame)

        keys(main, "ctrl+w")
        desktop.wait_until(lambda: not desktop.is_mapped(main), what="the main window to hide")
        self.assertTrue(desktop.is_mapped(shown))

        tree.press(self.node_named(tree, "Next", "push button", within=frame))
        report = self.server.next_report("control")
        self.assertEqual((report["action"], report["hidden"]), ("next", True))

        tree.press(self.node_named(tree, "Pause", "push button", within=frame))
        report = self.server.next_report("control")
        self.assertEqual((report["action"], report["paused"]), ("play_pause", True))
        self.node_named(tree, "Play", "push button", within=frame)
        self.assertFalse(desktop.is_mapped(main))

        # Ctrl+Shift+M in the main window closes it again.
        self.launch_again(program)
        desktop.wait_until(lambda: desktop.is_mapped(main), what="the main window to come back")
        keys(main, "ctrl+shift+m")
        desktop.wait_until(lambda: not desktop.shown_windows_with_role("mini-player"), what="the mini player to close")
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
