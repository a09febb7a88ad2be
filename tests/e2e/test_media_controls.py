"""The desktop's media controls (MPRIS) on a private session bus, driven by
the real playerctl; bringing the hidden main window back; and a hidden page
that keeps its pace."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import SessionBus


class MediaControls(harness.ProgramTestCase):
    page = "media.html"

    def setUp(self):
        self.server.discard_reports()

    def start_on_bus(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        program = self.start(env=bus.env())
        self.server.next_report("synced")
        return bus, program

    def next_action(self):
        return self.server.next_report("action")["action"]

    def test_playerctl_reads_the_reported_state_and_its_commands_reach_the_page(self):
        bus, _ = self.start_on_bus()
        self.wait_for(lambda: bus.playerctl("status", check=False), "Paused", "status")
        self.assertEqual(bus.playerctl("shuffle"), "Off")
        self.assertEqual(bus.playerctl("loop"), "None")

        bus.playerctl("next")
        self.assertEqual(self.next_action(), "next")
        bus.playerctl("previous")
        self.assertEqual(self.next_action(), "previous")

        bus.playerctl("shuffle", "on")
        self.assertEqual(self.next_action(), "toggle_shuffle")
        # The page's reports after the earlier actions may still be on their way:
        # the one that follows the toggle has shuffle on.
        while not self.server.next_report("synced")["state"]["shuffleEnabled"]:
            pass
        self.wait_for(lambda: bus.playerctl("shuffle"), "On", "shuffle")
        # Asking for what is already so sends nothing: the next action is the loop's.
        bus.playerctl("shuffle", "on")
        bus.playerctl("loop", "Playlist")
        self.assertEqual(self.next_action(), "toggle_repeat")
        self.wait_for(lambda: bus.playerctl("loop"), "Playlist", "loop")

        # The desktop learns of a report by a signal, without asking again.
        follower = subprocess.Popen(
            ["playerctl", "-p", "tessaly", "--follow", "status"],
            env=dict(os.environ, **bus.env()), stdout=subprocess.PIPE, text=True,
        )
        self.addCleanup(follower.wait)
        self.addCleanup(follower.kill)
        self.assertEqual(follower.stdout.readline().strip(), "Paused")
        bus.playerctl("play-pause")
        self.assertEqual(self.next_action(), "play_pause")
        self.assertEqual(follower.stdout.readline().strip(), "Playing")
        bus.playerctl("pause")
        self.assertEqual(self.next_action(), "play_pause")
        self.assertEqual(follower.stdout.readline().strip(), "Paused")
        follower.stdout.close()

    def test_raise_brings_the_hidden_main_window_back(self):
        bus, program = self.start_on_bus()
        self.wait_for(lambda: bus.playerctl("status", check=False), "Paused", "status")
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")

        bus.playerctl("next")
        self.assertEqual(self.server.next_report("action"), {"kind": "action", "action": "next", "hidden": True})
        self.server.next_report("synced")
        self.assertFalse(desktop.is_mapped(window))

        bus.call("org.mpris.MediaPlayer2", "Raise")
        desktop.wait_until(lambda: desktop.is_mapped(window), what="the main window to come back")
        self.assertTrue(program.running())

    def test_quit_ends_the_program_normally(self):
        bus, program = self.start_on_bus()
        self.wait_for(lambda: bus.playerctl("status", check=False), "Paused", "status")
        bus.call("org.mpris.MediaPlayer2", "Quit")
        status, err = program.wait()
        self.assertEqual(status, 0, err)

    def test_without_a_session_bus_the_program_runs_and_says_nothing_of_it(self):
        runtime = tempfile.mkdtemp(prefix="tessaly-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        program = self.start(env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": runtime})
        self.server.next_report("synced")
        self.assertTrue(program.running())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("MediaPlayer2", err)
        self.assertNotIn("mpris", err.lower())


class HiddenPage(harness.ProgramTestCase):
    page = "timer.html"

    def setUp(self):
        self.server.discard_reports()

    def rate(self, seconds):
        """Timer ticks per second over about `seconds`, and whether the page saw itself hidden."""
        first = self.server.next_report("ticks")
        last = first
        while (last["at"] - first["at"]) / 1000 < seconds:
            last = self.server.next_report("ticks")
        return (last["ticks"] - first["ticks"]) / ((last["at"] - first["at"]) / 1000), last["hidden"]

    def test_a_page_timer_keeps_its_rate_while_the_main_window_is_hidden(self):
        self.start()
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        self.server.next_report("ticks")
        visible, hidden_then = self.rate(5)
        self.assertFalse(hidden_then)

        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")
        # Reports already on their way were timed while visible.
        time.sleep(1.5)
        while not self.server.next_report("ticks")["hidden"]:
            pass
        hidden, hidden_now = self.rate(10)
        print(f"timer: {visible:.2f} ticks/s visible, {hidden:.2f} ticks/s hidden", flush=True)
        self.assertTrue(hidden_now)
        self.assertAlmostEqual(hidden, visible, delta=visible * 0.10, msg=f"visible {visible:.2f}/s, hidden {hidden:.2f}/s")


if __name__ == "__main__":
    unittest.main()
