"""Playback of every format a music service streams, as files and through
Media Source Extensions, into a private PulseAudio server with a null sink:
started by the page with no click at all, and from the desktop's media
controls while the main window is hidden."""
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import harness

FORMATS = (
    "MP3", "AAC in MP4", "Opus in WebM", "Opus in Ogg", "Vorbis in Ogg", "FLAC", "WAV",
    "AAC in fragmented MP4 (Media Source)", "Opus in WebM (Media Source)",
)


class Playback(harness.AudioTestCase):
    def setUp(self):
        self.server.discard_reports()

    def test_every_format_plays_without_a_click_and_is_heard_by_the_sound_server(self):
        program = self.start("playback.html", env=self.sound.env())
        # Sound reaches the server while the page plays.
        heard, stop = set(), threading.Event()

        def listen():
            while not stop.wait(0.2):
                heard.update(self.sound.streams())

        listener = threading.Thread(target=listen)
        listener.start()
        try:
            played = {}
            for _ in FORMATS:
                report = self.server.next_report("played", timeout=60)
                played[report["name"]] = report
            self.server.next_report("done")
        finally:
            stop.set()
            listener.join()
        for name in FORMATS:
            with self.subTest(format=name):
                self.assertIn(name, played)
                report = played[name]
                self.assertGreaterEqual(report["advanced"], 1.0, report.get("error"))
        self.assertTrue(heard, "no stream reached the sound server")
        self.assertTrue(program.running())
        program.signal(15)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        # Everything is there, so nothing is said about missing plugins.
        self.assertNotIn("no support for", err)

    def test_play_pause_from_the_media_controls_starts_a_track_while_the_window_is_hidden(self):
        bus = harness.SessionBus()
        self.addCleanup(bus.close)
        self.start("remote_play.html", env={**self.sound.env(), **bus.env()})
        self.server.next_report("synced")
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")

        bus.playerctl("play-pause")
        report = self.server.next_report("played", timeout=30)
        self.assertTrue(report["hidden"])
        self.assertGreaterEqual(report["advanced"], 1.0, report.get("error"))
        self.assertFalse(desktop.is_mapped(window))


class MissingPlugins(harness.ProgramTestCase):
    """With one plugin set out of GStreamer's reach (a plugin folder without
    its files and a fresh registry), the program says what to install and
    starts anyway."""

    PLUGINS = "/usr/lib/x86_64-linux-gnu/gstreamer-1.0"

    # Plugin files whose package lists them not (some images leave library
    # paths out of dpkg's lists).
    KNOWN_FILES = {"gstreamer1.0-pulseaudio": {"libgstpulseaudio.so"}, "gstreamer1.0-libav": {"libgstlibav.so"}}

    def plugin_folder_without(self, package):
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True).stdout
        left_out = {os.path.basename(line) for line in listed.splitlines() if line.endswith(".so")}
        left_out |= self.KNOWN_FILES.get(package, set())
        self.assertTrue(left_out, f"{package} installs no plugins")
        folder = tempfile.mkdtemp(prefix="tessaly-e2e-plugins-")
        self.addCleanup(shutil.rmtree, folder, True)
        plugins = os.path.join(folder, "plugins")
        os.mkdir(plugins)
        for name in os.listdir(self.PLUGINS):
            if name not in left_out:
                os.symlink(os.path.join(self.PLUGINS, name), os.path.join(plugins, name))
        return {"GST_PLUGIN_SYSTEM_PATH": plugins, "GST_PLUGIN_PATH": None,
                "GST_REGISTRY": os.path.join(folder, "registry.bin")}

    def test_a_missing_plugin_set_is_named_with_its_package_once(self):
        cases = (
            ("gstreamer1.0-libav", "Tessaly: no support for AAC in MP4, AAC in fragmented MP4 (Media Source): "
             "GStreamer lacks avdec_aac; install the Debian package gstreamer1.0-libav"),
            ("gstreamer1.0-plugins-bad", "Tessaly: no support for Opus in WebM (Media Source): "
             "GStreamer lacks opusparse; install the Debian package gstreamer1.0-plugins-bad"),
            ("gstreamer1.0-pulseaudio", "Tessaly: no support for sound output: "
             "GStreamer lacks pulsesink; install the Debian package gstreamer1.0-pulseaudio"),
        )
        for package, line in cases:
            with self.subTest(package=package):
                self.server.discard_reports()
                program = self.start("index.html", env=self.plugin_folder_without(package))
                desktop = self.desktop()
                desktop.find_window("Tessaly")
                self.assertTrue(program.running())
                program.signal(15)
                status, err = program.wait()
                self.assertEqual(status, 0, err)
                warnings = [text for text in err.splitlines() if "no support for" in text]
                print(f"{package} left out: {warnings}", flush=True)
                self.assertEqual(warnings, [line])


if __name__ == "__main__":
    unittest.main()
