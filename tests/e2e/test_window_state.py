"""Window state: the main window's place and size survive a quit, moved and
resized through the window system (xdotool), and the state file stays whole."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness

FILE_NAME = ".window-state.json"


class WindowState(harness.ProgramTestCase):
    page = "window_state.html"

    def setUp(self):
        # One home for every start of a test, so a second start finds the first one's file.
        self.home = tempfile.mkdtemp(prefix="tessaly-e2e-state-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.config = os.path.join(self.home, ".config")
        self.state_file = os.path.join(self.config, "app.tessaly.player", FILE_NAME)
        # The shell's inner size is the page's; the X window also holds the menu bar.
        self.menu_bar_height = None
        self.last_size = None

    def launch(self, page=None, env=None):
        return self.start(page, env={"HOME": self.home, "XDG_CONFIG_HOME": self.config, **(env or {})})

    def geometry(self, wanted=None):
        """The next place and size the shell reports, or the first that matches wanted."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            report = self.server.next_report("geometry", timeout=max(0.1, deadline - time.monotonic()))
            seen = ((report["position"]["x"], report["position"]["y"]), (report["size"]["width"], report["size"]["height"]))
            if wanted is None or seen == wanted:
                self.assertEqual(report["filename"], FILE_NAME)
                self.last_size = seen[1]
                return seen
            if time.monotonic() > deadline:
                raise AssertionError(f"the shell reports {seen}, not {wanted}")

    def quit(self, program):
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)

    def read_state(self):
        with open(self.state_file, encoding="utf-8") as file:
            text = file.read()
        records = json.loads(text)
        # Written pretty-printed with two spaces, in the members' own order, with no final line break.
        self.assertEqual(json.dumps(records, indent=2), text)
        return records

    def measure_menu_bar(self, window):
        """Run while the window still has the size the shell last reported."""
        if self.menu_bar_height is None:
            self.menu_bar_height = window.get_geometry().height - self.last_size[1]
            self.assertGreater(self.menu_bar_height, 0)

    def place(self, window, position, size):
        """Moves the window and gives its page `size`."""
        self.measure_menu_bar(window)
        outer = (size[0], size[1] + self.menu_bar_height)
        for command in (["windowmove", str(window.id), *map(str, position)], ["windowsize", str(window.id), *map(str, outer)]):
            subprocess.run(["xdotool", *command], check=True, timeout=10)

    def x_geometry(self, desktop, window):
        """The window's place on the root window, as the X server has it, and
        the size its page gets there."""
        geometry = window.get_geometry()
        origin = window.translate_coords(desktop.root, 0, 0)
        return ((-origin.x, -origin.y), (geometry.width, geometry.height - self.menu_bar_height))

    def test_a_moved_and_resized_window_is_recorded_and_comes_back_there(self):
        program = self.launch()
        self.geometry()
        self.assertFalse(os.path.exists(self.state_file))
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        target = ((230, 170), (900, 700))
        self.place(window, *target)
        self.assertEqual(self.geometry(wanted=target), target)
        self.assertEqual(self.x_geometry(desktop, window), target)
        self.quit(program)

        record = self.read_state()["main"]
        self.assertEqual(list(record), ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"])
        self.assertEqual(((record["x"], record["y"]), (record["width"], record["height"])), target)
        self.assertEqual((record["maximized"], record["visible"], record["decorated"], record["fullscreen"]), (False, True, True, False))
        program.close()

        program = self.launch()
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        self.assertEqual(self.geometry(wanted=target), target)
        desktop.wait_until(lambda: self.x_geometry(desktop, window) == target, what="the window at its old place")
        self.quit(program)
        self.assertEqual(self.read_state()["main"], record)

    def test_sizes_and_places_are_recorded_in_device_pixels(self):
        doubled = {"GDK_SCALE": "2"}
        program = self.launch(env=doubled)
        self.assertEqual(self.geometry()[1], (2400, 1600))
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        target = ((100, 60), (1600, 1400))
        self.place(window, *target)
        self.assertEqual(self.geometry(wanted=target), target)
        self.quit(program)
        record = self.read_state()["main"]
        self.assertEqual(((record["x"], record["y"]), (record["width"], record["height"])), target)
        program.close()

        # The window was taller than the screen (1080 device pixels): it comes
        # back at its place, as wide, and as tall as the screen holds with the
        # menu bar.
        program = self.launch(env=doubled)
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        within = (target[0], (target[1][0], 1080 - self.menu_bar_height))
        self.geometry(wanted=within)
        desktop.wait_until(lambda: self.x_geometry(desktop, window) == within, what="the window within the screen")

    def test_closing_the_main_window_keeps_its_geometry_for_the_quit(self):
        program = self.launch()
        self.geometry()
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        target = ((60, 40), (1000, 660))
        self.place(window, *target)
        self.geometry(wanted=target)
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")
        self.quit(program)
        record = self.read_state()["main"]
        self.assertEqual(((record["x"], record["y"]), (record["width"], record["height"])), target)

    def test_a_corrupt_file_does_not_stop_start_up_and_is_replaced_at_quit(self):
        os.makedirs(os.path.dirname(self.state_file))
        corrupt = '{"main": {"width": -1, "height": 600'
        with open(self.state_file, "w") as file:
            file.write(corrupt)
        program = self.launch()
        reported = self.geometry()
        self.assertEqual(reported[1], (1200, 800))
        with open(self.state_file) as file:
            self.assertEqual(file.read(), corrupt)
        self.quit(program)
        record = self.read_state()["main"]
        self.assertEqual(((record["x"], record["y"]), (record["width"], record["height"])), reported)

    def test_a_process_killed_while_saving_leaves_a_whole_file(self):
        # A big file makes every save long: its records stay in the map and are written each time.
        labels = [f"window-{i}" for i in range(5000)]
        record = {"width": 640, "height": 480, "x": 1, "y": 2, "prev_x": 3, "prev_y": 4,
                  "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        os.makedirs(os.path.dirname(self.state_file))
        with open(self.state_file, "w") as file:
            json.dump({label: record for label in labels}, file)

        reads = 0
        for delay in (0.3, 0.7, 1.1):
            program = self.launch("window_state_saves.html")
            self.server.next_report("saved")
            deadline = time.monotonic() + delay
            while time.monotonic() < deadline:
                with open(self.state_file, encoding="utf-8") as file:
                    text = file.read()
                reads += 1
                try:
                    records = json.loads(text)
                except ValueError:
                    self.fail(f"a save let a reader see {len(text)} bytes of an unfinished file")
                self.assertEqual(len(records), len(labels) + 1)
            program.signal(signal.SIGKILL)
            program.wait()
            program.close()
            records = self.read_state()
            self.assertEqual(len(records), len(labels) + 1)
            self.assertEqual(records["window-4999"], record)
        self.assertGreater(reads, 10)


if __name__ == "__main__":
    unittest.main()
