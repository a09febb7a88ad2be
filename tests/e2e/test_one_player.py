"""One media player on the desktop: while a Media Session page plays through
a private sound server, the program's own MPRIS player is the only one on the
bus, shows the track and a Position that follows the page, and passes next
and seeks to the page; a page that sets its position state ten times a second
sends almost no reports while nothing changes."""
import os
import queue
import subprocess
import threading
import time
import unittest

import harness
import images
from harness import SessionBus

COVER = images.png(64, 64)


class OnePlayer(harness.AudioTestCase):
    page = "media_session.html"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A track long enough that nothing but the test changes it.
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "sine=frequency=440:duration=180:sample_rate=48000", "-c:a", "aac", "-b:a", "32k",
                        os.path.join(cls.audio, "long.m4a")], check=True, timeout=120)

    def setUp(self):
        self.server.discard_reports()
        self.server.answer("/art/cover.png", lambda path: (200, "image/png", COVER))
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)

    def media_players(self):
        names = self.bus.run("dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call",
                             "--print-reply", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        return sorted(word.strip('"') for word in names.split() if word.startswith('"org.mpris.MediaPlayer2.'))

    def metadata(self, key):
        return self.bus.playerctl("metadata", key, check=False)

    def watch_seeks(self):
        """The positions the player announces as seeks (Seeked), in seconds,
        as they come; monitoring has begun when this returns."""
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'"],
            env=dict(os.environ, **self.bus.env()), stdout=subprocess.PIPE, text=True)
        self.addCleanup(monitor.wait, timeout=10)
        self.addCleanup(monitor.terminate)
        positions, started = queue.Queue(), threading.Event()

        def read():
            for line in monitor.stdout:
                started.set()
                words = line.split()
                if words[:1] == ["int64"]:
                    positions.put(int(words[1]) / 1e6)
            monitor.stdout.close()

        threading.Thread(target=read, daemon=True).start()
        # The monitor speaks first of its own name on the bus.
        self.assertTrue(started.wait(harness.TIMEOUT), "dbus-monitor said nothing")
        return positions

    def test_one_player_follows_the_page_and_reports_only_changes(self):
        self.start(env=dict(self.bus.env(), **self.sound.env()))
        self.server.next_report("playing", timeout=30)
        self.wait_for(lambda: bool(self.sound.streams()), True, "sound")

        # The engine would register its own player once the page plays; for
        # some seconds there is only ever the program's.
        harness.holds_for(lambda: self.media_players() == ["org.mpris.MediaPlayer2.tessaly"], 5,
                          "the program's player alone on the bus", interval=0.5)

        self.wait_for(lambda: self.metadata("xesam:title"), "Long Tone", "title")
        self.assertEqual(self.metadata("xesam:artist"), "Tester")
        self.assertEqual(self.metadata("xesam:album"), "Sines")
        self.wait_for(lambda: self.metadata("mpris:artUrl").startswith("file://"), True, "the cover")
        self.assertEqual(self.bus.playerctl("status"), "Playing")

        # Position moves on with the page, derived between reports.
        for _ in range(3):
            self.server.discard_reports()
            page = self.server.next_report("time")["currentTime"]
            position = float(self.bus.playerctl("position"))
            self.assertAlmostEqual(position, page, delta=1.0)
            time.sleep(1)
        first = float(self.bus.playerctl("position"))
        time.sleep(2)
        self.assertAlmostEqual(float(self.bus.playerctl("position")) - first, 2.0, delta=0.5)

        self.bus.playerctl("next")
        self.assertEqual(self.server.next_report("control")["action"], "next")
        seeks = self.watch_seeks()
        self.bus.playerctl("position", "60")
        self.assertEqual(self.server.next_report("seek")["seekTime"], 60)
        # The desktop hears of the jump, once.
        self.assertAlmostEqual(seeks.get(timeout=harness.TIMEOUT), 60, delta=2)
        self.server.discard_reports()
        page = self.server.next_report("time")["currentTime"]
        self.assertAlmostEqual(page, 60, delta=2)
        time.sleep(1)
        self.server.discard_reports()
        page = self.server.next_report("time")["currentTime"]
        self.assertAlmostEqual(float(self.bus.playerctl("position")), page, delta=1.0)

        # Nothing changes now but the position, as the program derives it:
        # setPositionState ten times a second sends (almost) nothing.
        self.server.discard_reports()
        start = self.server.next_report("time")["reports"]
        time.sleep(20)
        self.server.discard_reports()
        end = self.server.next_report("time")["reports"]
        print(f"reports in 20 s of steady playback: {end - start}", flush=True)
        self.assertLessEqual(end - start, 2)
        self.assertTrue(seeks.empty(), "steady playback is no seek")
        self.assertEqual(self.media_players(), ["org.mpris.MediaPlayer2.tessaly"])


if __name__ == "__main__":
    unittest.main()
