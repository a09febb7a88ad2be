"""Now playing on the desktop: the page's Media Session reaches the media
controls (MPRIS), read with the real playerctl on a private session bus,
with the cover fetched from a real local server into the program's cache;
a seek from the desktop reaches the page's seekto handler; bad reports and
bad covers are refused or ignored without stalling the program."""
import pathlib
import threading
import time
import unittest
import urllib.parse

import harness
import images

# A real PNG: the program shows no other kind of file as a cover.
COVER = images.png(512, 512)


class NowPlaying(harness.MediaControlsTestCase):
    page = "now_playing.html"
    first_scene = "good"

    def setUp(self):
        super().setUp()
        self.server.answer("/art/cover.png", lambda path: (200, "image/png", COVER))
        self.server.answer("/art/small.png", lambda path: (200, "image/png", b"small"))
        self.server.answer("/art/huge.png", lambda path: (200, "image/png", b"\0" * (10 * 1024 * 1024)))
        self.release_hang = threading.Event()
        self.addCleanup(self.release_hang.set)

        def hang(path):
            self.release_hang.wait(60)
            return (200, "image/png", b"late")

        self.server.answer("/art/hang.png", hang)

    def test_playerctl_shows_the_track_and_its_cover_and_seeks_in_the_page(self):
        self.start(env=self.bus.env())
        self.play("good")
        self.wait_for(lambda: self.metadata("xesam:title"), "Blue in Green", "title")
        self.wait_for(lambda: self.bus.playerctl("status"), "Paused", "status")
        self.assertEqual(self.metadata("xesam:artist"), "Miles Davis")
        self.assertEqual(self.metadata("xesam:album"), "Kind of Blue")
        self.assertEqual(self.metadata("mpris:length"), "200000000")
        self.wait_for(lambda: self.metadata("mpris:artUrl").startswith("file://"), True, "a file:// cover")
        art = self.metadata("mpris:artUrl")
        path = pathlib.Path(urllib.parse.unquote(urllib.parse.urlparse(art).path))
        self.assertEqual(path.read_bytes(), COVER)
        self.assertIn(".cache/app.tessaly.player", str(path))
        print("playerctl metadata:\n" + self.bus.playerctl("metadata"), flush=True)

        # The page is paused at 10 s.
        self.assertAlmostEqual(float(self.bus.playerctl("position")), 10.0, delta=0.01)
        # playerctl quotes object paths.
        track = self.metadata("mpris:trackid").strip("'")
        self.assertTrue(track.startswith("/app/tessaly/player/track/"))
        self.bus.playerctl("position", "30")
        self.assertEqual(self.server.next_report("seek")["seekTime"], 30)
        self.bus.playerctl("position", "5-")
        self.assertAlmostEqual(self.server.next_report("seek")["seekTime"], 5, delta=0.01)
        # The same track keeps its id.
        self.assertEqual(self.metadata("mpris:trackid").strip("'"), track)
        # The status is the page's own report, not the Media Session's.
        self.assertEqual(self.bus.playerctl("status"), "Paused")

    def test_bad_reports_are_refused(self):
        self.start(env=self.bus.env())
        self.play("good")
        self.scene = "bad"
        results = self.server.next_report("bad")["results"]
        prefix = "invalid args `nowPlaying` for command `sync_now_playing`: "
        self.assertEqual(results["numberTitle"], {"ok": False, "error": prefix + "invalid type: integer `42`, expected a string"})
        self.assertEqual(
            results["missing"],
            {"ok": False, "error": prefix + "command sync_now_playing missing required key nowPlaying"},
        )
        self.assertEqual(
            results["badState"],
            {"ok": False, "error": prefix + "unknown variant `loud`, expected one of `none`, `paused`, `playing`"},
        )
        self.assertFalse(results["negative"]["ok"])
        # The refused reports changed nothing.
        self.assertEqual(self.metadata("xesam:title"), "Blue in Green")

    def test_covers_that_cannot_be_fetched_are_left_out_without_stalling(self):
        self.start(env=self.bus.env())
        for scene, title in (("hanging", "Hanging cover"), ("huge", "Huge cover"), ("local", "Local cover")):
            with self.subTest(scene=scene):
                self.play(scene)
                started = time.monotonic()
                self.wait_for(lambda: self.metadata("xesam:title"), title, "title", timeout=5)
                self.assertLess(time.monotonic() - started, 5)
                # The program answers at once, and shows no cover.
                harness.holds_for(lambda: self.bus.playerctl("metadata", "mpris:artUrl", check=False) == "", 1,
                                  "no cover shown")
                self.assertEqual(self.bus.playerctl("status"), "Stopped")


if __name__ == "__main__":
    unittest.main()
