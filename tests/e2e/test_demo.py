"""The demo app as `make run` serves it (scripts/run-demo): it drives its
Media Session as a music service does, so the desktop's media controls,
read with playerctl, name the track, show its cover and follow play, pause,
next and a seek."""
import os
import pathlib
import signal
import unittest

import harness

RUN_DEMO = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "run-demo"


class Demo(unittest.TestCase):
    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)
        self.bus = harness.SessionBus()
        self.addCleanup(self.bus.close)
        # run-demo serves demo/ on 127.0.0.1:3000 and runs the program on it.
        self.program = harness.Program(env=self.bus.env(), executable=str(RUN_DEMO), args=(harness.binary(),))
        self.addCleanup(self.program.close)
        self.addCleanup(self.quit)

    def quit(self):
        # The whole group: the program quits normally, the demo server ends.
        if self.program.running():
            os.killpg(self.program.process.pid, signal.SIGTERM)
            status, err = self.program.wait()
            self.assertEqual(status, 0, err)

    def play(self):
        """Asks the media controls to play; true once the demo plays. A Play
        that comes before the page listens is lost, so it is asked again."""
        if self.bus.playerctl("play", check=False) is None:
            return False
        try:
            harness.wait_until(lambda: self.bus.playerctl("status", check=False) == "Playing", timeout=3)
        except AssertionError:
            return False
        return True

    def metadata(self, key):
        return self.bus.playerctl("metadata", key, check=False)

    def wait_for(self, read, expected, what):
        seen = []

        def matches():
            seen[:] = [read()]
            return seen[0] == expected

        try:
            harness.wait_until(matches, what=what)
        except AssertionError:
            self.fail(f"{what}: expected {expected!r}, last saw {seen[0]!r}")

    def test_play_names_the_track_with_its_cover_and_the_controls_follow(self):
        # The first start of a build scans the media plug-ins, which may take a while.
        harness.wait_until(self.play, timeout=60, what="the demo to play")
        self.wait_for(lambda: self.metadata("xesam:title"), "Low Drift", "the first track's title")
        self.assertEqual(self.metadata("xesam:artist"), "Sine Ensemble")
        self.assertEqual(self.metadata("xesam:album"), "Tessaly Demo Tones")
        self.wait_for(lambda: self.bus.playerctl("status"), "Playing", "the status while playing")
        # The cover, fetched from the demo's own image into the program's cache.
        art = harness.wait_until(lambda: self.metadata("mpris:artUrl"), what="the cover")
        self.assertTrue(art.startswith("file://"), art)
        self.assertTrue(os.path.isfile(art[len("file://"):]), art)
        self.assertEqual(self.metadata("mpris:length"), str(24 * 1_000_000))

        self.bus.playerctl("next")
        self.wait_for(lambda: self.metadata("xesam:title"), "Amber Hum", "the next track's title")
        self.bus.playerctl("position", "12")
        harness.wait_until(lambda: 11.5 <= float(self.bus.playerctl("position")) < 20, what="the seek to 12 s")
        self.bus.playerctl("pause")
        self.wait_for(lambda: self.bus.playerctl("status"), "Paused", "the status after a pause")


if __name__ == "__main__":
    unittest.main()
