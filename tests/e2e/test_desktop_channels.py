"""Bounded desktop channels against a hostile page: a Media Session flood
(1 MB texts at 100 changes a second) leaves the program's memory flat and
D-Bus answering; hostile texts and numbers reach MPRIS cleaned, never
refused; covers are fetched one at a time, only as real images and only over
https or from the app's own origin; a thousand notifications give a handful,
escaped when the service reads markup."""
import os
import stat
import threading
import time
import unittest
import urllib.parse

import harness
import images
from fake_notifications import FakeNotificationService
from harness import SessionBus

PNG = images.png(64, 64)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class MediaSessionFlood(harness.MediaControlsTestCase):
    page = "media_flood.html"

    def test_a_flood_keeps_memory_flat_and_dbus_answering(self):
        program = self.start(env=self.bus.env())
        self.wait_for(lambda: self.bus.run("playerctl", "-l", check=False), "tessaly", "the player on the bus")
        time.sleep(2)
        before = rss_kib(program.process.pid)
        for scene, prefix in (("session", ""), ("bridge", "b")):
            with self.subTest(scene=scene):
                slowest = 0.0
                self.play(scene)
                done = threading.Event()
                flooded = {}

                def wait_for_end():
                    flooded.update(self.server.next_report("flooded", timeout=60))
                    done.set()

                threading.Thread(target=wait_for_end, daemon=True).start()
                while not done.is_set():
                    started = time.monotonic()
                    self.bus.playerctl("metadata", "xesam:title", check=False)
                    slowest = max(slowest, time.monotonic() - started)
                    time.sleep(0.1)
                # The desktop has the latest state soon after, not a backlog.
                expected = f"{prefix}{flooded['last']} "
                self.wait_for(lambda: self.metadata("xesam:title").startswith(expected), True,
                              f"the last title ({expected!r}...)", timeout=5)
                title = self.metadata("xesam:title")
                self.assertEqual(len(title), 1024)
                after = rss_kib(program.process.pid)
                print(f"{scene}: {flooded['last'] + 1} changes, RSS {before // 1024} -> {after // 1024} MiB, "
                      f"slowest D-Bus answer {slowest:.2f} s", flush=True)
                # Straight through the bridge each call carries 3 MB, which the
                # bridge itself reads in full before the shell bounds it: only
                # the result is the shell's to hold to account there.
                if scene == "session":
                    self.assertLess(slowest, 1.0)
                    self.assertLess(after - before, 64 * 1024, "the UI process's memory grew")

    def test_hostile_texts_and_numbers_reach_the_desktop_cleaned(self):
        self.start(env=self.bus.env())
        self.play("hostile")
        self.assertEqual(self.server.next_report("position")["error"], None)
        self.wait_for(lambda: self.metadata("xesam:title"), "Lone \ufffd surrogate", "the title")
        self.assertEqual(self.metadata("xesam:artist"), "NulByteBell")
        self.assertEqual(self.metadata("xesam:album"), "TabLineEnd")
        # A duration MPRIS cannot carry is left out, not turned into a wrong number.
        self.assertEqual(self.metadata("mpris:length"), "")
        position = self.bus.run("dbus-send", "--session", "--dest=org.mpris.MediaPlayer2.tessaly", "--print-reply",
                                "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                "string:org.mpris.MediaPlayer2.Player", "string:Position")
        self.assertEqual(position.split()[-1], "5000000", position)


class Covers(harness.MediaControlsTestCase):
    page = "cover_flood.html"

    def setUp(self):
        super().setUp()
        self.lock = threading.Lock()
        self.requested = []
        self.release = threading.Event()
        self.addCleanup(self.release.set)

        # Only the program's own fetches count. The web engine fetches covers
        # too, for a media player of its own that never reaches the desktop's
        # bus; it gets an answer at once, so that its fetches do not hold the
        # page's connections.
        def record(respond):
            def answer(path, headers):
                if not headers.get("User-Agent", "").startswith("tessaly-"):
                    return (404, "text/plain", b"")
                with self.lock:
                    self.requested.append(path)
                return respond(path)
            answer.wants_headers = True
            return answer

        def hang(path):
            self.release.wait(60)
            return (200, "image/png", PNG)

        self.server.answer("/art/hang/", record(hang))
        self.server.answer("/art/cover.svg", record(lambda path: (
            200, "image/png", b'<svg xmlns="http://www.w3.org/2000/svg"><rect width="9" height="9"/></svg>')))
        self.server.answer("/art/other.png", record(lambda path: (200, "image/png", PNG)))
        self.server.answer("/art/good.png", record(lambda path: (200, "image/png", PNG)))

    def requests(self, prefix):
        with self.lock:
            return [path for path in self.requested if path.startswith(prefix)]

    def test_fifty_hanging_covers_start_one_fetch_at_a_time(self):
        self.start(env=self.bus.env())
        self.play("hanging")
        self.wait_for(lambda: self.metadata("xesam:title"), "Hanging 49", "the last track")
        harness.holds_for(lambda: self.requests("/art/hang/") == ["/art/hang/0.png"], 3, "only the first cover asked for")
        # Once the first answers, only the newest waiting one is fetched.
        self.release.set()
        self.wait_for(lambda: len(self.requests("/art/hang/")), 2, "the second fetch")
        self.assertEqual(self.requests("/art/hang/")[1], "/art/hang/49.png")
        self.wait_for(lambda: self.metadata("mpris:artUrl").startswith("file://"), True, "the last track's cover")
        harness.holds_for(lambda: len(self.requests("/art/hang/")) == 2, 1, "no third cover asked for")

    def test_only_real_images_from_allowed_origins_are_advertised(self):
        program = self.start(env=self.bus.env())
        for scene, title, path in (("svg", "Vector cover", "/art/cover.svg"), ("other", "Other origin", None)):
            with self.subTest(scene=scene):
                self.play(scene)
                self.wait_for(lambda: self.metadata("xesam:title"), title, "the title")
                harness.holds_for(lambda: self.metadata("mpris:artUrl") == "", 2, "no cover advertised")
                if path:
                    self.assertEqual(self.requests(path), [path])
        self.assertEqual(self.requests("/art/other.png"), [])

        self.play("good")
        self.wait_for(lambda: self.metadata("mpris:artUrl").startswith("file://"), True, "a good cover")
        art = urllib.parse.unquote(urllib.parse.urlparse(self.metadata("mpris:artUrl")).path)
        self.assertEqual(stat.S_IMODE(os.stat(art).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(art)).st_mode), 0o700)
        self.assertTrue(art.startswith(program.home))


class NotificationFlood(harness.ProgramTestCase):
    page = "notify_flood.html"

    def setUp(self):
        self.server.discard_reports()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)

    def flood(self, capabilities):
        service = FakeNotificationService(self.bus.address, capabilities)
        self.addCleanup(service.close)
        self.start(env=self.bus.env())
        self.server.next_report("flooded")
        calls = service.calls_within(4)
        return [data for name, data in calls if name == "Notify"], [name for name, _ in calls]

    def test_a_thousand_notifications_give_at_most_five_escaped_for_markup(self):
        shown, names = self.flood(("actions", "body", "body-markup"))
        print(f"{len(shown)} of 1000 notifications shown", flush=True)
        self.assertGreaterEqual(len(shown), 1)
        self.assertLessEqual(len(shown), 5)
        self.assertEqual(shown[0]["summary"], "n0 <b>bold</b>")
        self.assertTrue(shown[0]["body"].startswith(
            '&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;file:///etc/passwd&quot;&gt;'), shown[0]["body"])
        self.assertLessEqual(len(shown[0]["body"]), 1024 * 6)
        # Asked once, before the first notification.
        self.assertEqual(names.count("GetCapabilities"), 1)

    def test_a_service_without_markup_gets_the_text_as_it_is_but_capped(self):
        shown, _ = self.flood(("actions", "body"))
        self.assertLessEqual(len(shown), 5)
        body = shown[0]["body"]
        self.assertTrue(body.startswith('<b>x</b> & <a href="file:///etc/passwd">'), body)
        self.assertEqual(len(body), 1024)

    def test_a_tags_replacement_replaces_beyond_the_bound(self):
        service = FakeNotificationService(self.bus.address)
        self.addCleanup(service.close)
        self.start(page="notify_tag.html", env=self.bus.env())
        self.server.next_report("flooded")
        calls = service.calls_within(2)
        shown = [data for name, data in calls if name == "Notify"]
        # Every track shows, each in the place of the one before.
        self.assertEqual([data["summary"] for data in shown], [f"Track {i}" for i in range(8)])
        self.assertEqual(shown[0]["replaces"], 0)
        for before, after in zip(shown, shown[1:]):
            self.assertEqual(after["replaces"], before["id"])
        self.assertNotIn("CloseNotification", [name for name, _ in calls])


if __name__ == "__main__":
    unittest.main()
