"""Web notifications on the desktop: a stand-in notification service on the
test's private session bus records what the program shows; a click on a
notification brings the hidden main window back and reaches the page's
handler; close() withdraws one; another origin is denied. The app's page gets
the permission it asks for and, for each notification, "show" when the
desktop took it and "error" when not. A real service (dunst) shows the
program's picture and the page's markup as text."""
import os
import pathlib
import shutil
import struct
import unittest
import zlib

import harness
from fake_notifications import FakeNotificationService
from harness import SessionBus

ICON = pathlib.Path(__file__).resolve().parents[2] / "resources" / "icons" / "128x128.png"


def png_pixels(path):
    """The (r, g, b, a) pixels of an 8-bit RGBA PNG without interlacing, as
    scripts/make-icons writes them."""
    data = path.read_bytes()
    chunks, offset = {}, 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        chunks[kind] = chunks.get(kind, b"") + data[offset + 8:offset + 8 + length]
        offset += 12 + length
    width, height = struct.unpack(">II", chunks[b"IHDR"][:8])
    raw, stride, rows, previous = zlib.decompress(chunks[b"IDAT"]), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                nearest = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        rows.append(bytes(line))
        previous = line
    return [tuple(row[i:i + 4]) for row in rows for i in range(0, stride, 4)]


class Notifications(harness.ProgramTestCase):
    page = "notify.html"

    def setUp(self):
        self.server.discard_reports()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.service = FakeNotificationService(self.bus.address)
        self.addCleanup(self.service.close)

    def test_the_app_notifies_under_its_name_and_a_click_shows_the_main_window(self):
        self.start(env=self.bus.env())
        self.assertEqual(self.server.next_report("permission")["permission"], "granted")
        shown = self.service.next_call("Notify")
        # The development build's icon is not in the icon theme: the picture goes along.
        self.assertEqual(
            (shown["app_name"], shown["summary"], shown["body"], shown["icon"]),
            ("Tessaly", "Now playing", "x", ""),
        )
        width, height, stride, alpha, bits, channels, pixels = shown["hints"]["image-data"]
        self.assertEqual((width, height, stride, alpha, bits, channels), (128, 128, 512, True, 8, 4))
        self.assertEqual(bytes(pixels), b"".join(bytes(pixel) for pixel in png_pixels(ICON)))
        self.assertIn("default", shown["actions"])
        self.assertEqual(shown["hints"].get("desktop-entry"), "app.tessaly.player")

        withdrawn = self.service.next_call("Notify")
        self.assertEqual(withdrawn["summary"], "Withdrawn")
        self.assertEqual(self.service.next_call("CloseNotification"), withdrawn["id"])

        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")

        from gi.repository import GLib

        self.service.emit("ActionInvoked", GLib.Variant("(us)", (shown["id"], "default")))
        desktop.wait_until(lambda: desktop.is_mapped(window), what="the main window to come back")
        self.server.next_report("clicked")


    def test_where_the_icon_theme_has_the_icon_its_name_goes_alone(self):
        home = self.home_with_installed_icon()
        self.start(env=self.bus.env(), home=home)
        shown = self.service.next_call("Notify")
        self.assertEqual(shown["icon"], "app.tessaly.player")
        self.assertNotIn("image-data", shown["hints"])

    def home_with_installed_icon(self):
        import tempfile

        home = tempfile.mkdtemp(prefix="tessaly-e2e-")
        self.addCleanup(shutil.rmtree, home, True)
        apps = os.path.join(home, ".local/share/icons/hicolor/128x128/apps")
        os.makedirs(apps)
        shutil.copy(ICON, os.path.join(apps, "app.tessaly.player.png"))
        return home

    def test_a_page_that_asks_first_is_granted_and_hears_show_or_error_for_each(self):
        self.start(page="notify_six.html", env=self.bus.env())
        report = self.server.next_report("six")
        self.assertEqual((report["before"], report["asked"], report["after"]), ("granted", "granted", "granted"))
        # Five fit in the budget and reach the desktop; the sixth is dropped.
        self.assertEqual((report["show"], report["error"], report["both"]), (5, 1, 0))
        notified = [call for name, call in self.service.calls_within(1) if name == "Notify"]
        self.assertEqual([call["summary"] for call in notified], [f"n{i}" for i in range(5)])


class OtherOrigin(harness.ProgramTestCase):
    page = "notify_redirect.html"

    def test_another_origin_gets_denied(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        service = FakeNotificationService(bus.address)
        self.addCleanup(service.close)
        self.server.discard_reports()
        self.start(env=bus.env())
        report = self.server.next_report("other permission")
        # WebKit keeps a refusal for the request only: permission reads "default" again after it.
        self.assertEqual((report["before"], report["asked"]), ("default", "denied"))
        self.assertNotEqual(report["after"], "granted")
        with self.assertRaises(Exception):
            service.next_call("Notify", timeout=2)


class NoSessionBus(harness.ProgramTestCase):
    page = "notify.html"

    def test_without_a_session_bus_notifications_are_dropped_silently(self):
        import shutil
        import signal
        import tempfile

        runtime = tempfile.mkdtemp(prefix="tessaly-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        program = self.start(env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": runtime})
        self.assertEqual(self.server.next_report("permission")["permission"], "granted")
        self.assertTrue(program.running())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("Notifications", err)

    def test_without_a_notification_service_every_notification_fires_error(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        self.start(page="notify_six.html", env=bus.env())
        report = self.server.next_report("six")
        self.assertEqual(report["asked"], "granted")
        self.assertEqual((report["show"], report["error"], report["both"]), (0, 6, 0))


class RealNotificationService(harness.ProgramTestCase):
    """dunst, as on an Xfce or i3 desktop."""

    page = "notify_markup.html"

    def test_the_picture_is_drawn_and_the_pages_markup_stays_text(self):
        self.server.discard_reports()
        bus = SessionBus()
        self.addCleanup(bus.close)
        daemon = harness.NotificationDaemon(bus)
        self.addCleanup(daemon.close)
        self.start(env=bus.env())
        self.server.next_report("shown")
        harness.wait_until(lambda: daemon.displayed() == 1, what="dunst to show the notification")
        # The icon's opaque colours, as dunst drew them at their own size.
        icon = {pixel[:3] for pixel in png_pixels(ICON) if pixel[3] == 255}
        drawn = harness.wait_until(lambda: sum(1 for colour in daemon.pixels() if colour in icon) > 4000,
                                   what="the picture in dunst's bubble")
        self.assertTrue(drawn)
        daemon.close_all()
        [entry] = daemon.history()
        self.assertEqual(entry["appname"], "Tessaly")
        self.assertEqual(entry["summary"], "Now <b>playing</b>")
        # dunst reads bodies as markup: the page's text comes escaped.
        self.assertEqual(entry["body"], "&lt;b&gt;x&lt;/b&gt; &amp; &lt;i&gt;y&lt;/i&gt;")


if __name__ == "__main__":
    unittest.main()
