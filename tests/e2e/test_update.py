"""Self-update as a user meets it: version N, installed in a folder of its own,
learns of version N+1 from a local update server, the user agrees in the
dialog, and N+1 runs in N's place. An archive signed with another key is
refused and N keeps running.

Both versions are real release builds made by scripts/release, the same the
package suite installs (releases.shared_releases) (development
builds, so that they load the test page and ask the local server for updates,
and give a quiet check a few seconds instead of ten minutes), signed with a key
made for this run by the minisign tool. A hostile server may offer any archive
it once obtained: an old, genuinely signed release offered as a newer one, or a
rightly signed archive without the program, is refused and the installed folder
stays as it was, byte for byte."""
import base64
import json
import os
import pathlib
import shutil
import tempfile
import time
import unittest

import harness
from releases import (
    NEW, NOTES, OLD, PLATFORM, QUIET_CHECK_DEADLINE, check_for_updates, make_key, pack, run, shared_releases,
    sign_release, snapshot,
)

DIFFERENT_KEY = "Failed to install update: The signature was created with a different key than the one provided"


class Update(harness.ProgramTestCase):
    page = "update.html"

    @classmethod
    def setUpClass(cls):
        built, cls.built_folder = shared_releases()
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-update-e2e-"))
        cls.release_secret = built.secret
        cls.other_secret = make_key(cls.work, "other")[1]
        cls.releases = built.releases
        # A private session bus carries the accessibility bus the dialogs are read through.
        cls.bus = harness.accessibility_bus()
        cls.accessibility = harness.Accessibility()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.work, ignore_errors=True)
        if cls.built_folder:
            shutil.rmtree(cls.built_folder, ignore_errors=True)

    def setUp(self):
        self.installed = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-installed-")) / "Tessaly"
        self.addCleanup(shutil.rmtree, self.installed.parent, True)
        shutil.copytree(self.releases[OLD] / "install/Tessaly", self.installed, symlinks=True)
        self.requests = []

    def offer(self, signature_file):
        """Makes the update server offer version N+1 with the signature in
        signature_file. The manifest writes the version with a leading "v", which
        the program does not show."""
        archive = next(self.releases[NEW].glob("*.tar.gz"))
        self.offer_archive(OLD, "v" + NEW, archive, signature_file)

    def offer_archive(self, running, version, archive, signature_file):
        """Makes the update server offer `version` to a program at `running`,
        with archive and the signature in signature_file."""
        manifest = json.loads((self.releases[NEW] / "update.json").read_text())
        manifest["version"] = version
        manifest["signature"] = base64.b64encode(signature_file.read_bytes()).decode()

        def endpoint(path):
            self.requests.append(path)
            if path.endswith("/" + running):
                return 200, "application/json", json.dumps(manifest).encode()
            return 204, "application/json", b""

        self.server.answer("/api/desktop/", endpoint)
        self.server.answer("/download/", lambda path: (200, "application/octet-stream", archive.read_bytes()))

    def install_from_release(self, version):
        """Puts a copy of release `version`'s install folder where the program runs from."""
        shutil.rmtree(self.installed)
        shutil.copytree(self.releases[version] / "install/Tessaly", self.installed, symlinks=True)

    def start_installed(self):
        return self.start(executable=str(self.installed / "tessaly"), env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})

    def announced(self, started_at, running=OLD, offered=NEW):
        """Waits for the running version's page and for the announcement of the offered one."""
        self.assertEqual(self.server.next_report("started")["version"], running)
        announced = self.server.next_report("update-available", timeout=15)
        self.assertEqual(announced["version"], offered)
        # The first quiet check comes 3 s after start, and finds the release at once.
        self.assertLess(time.monotonic() - started_at, 12)
        self.assertTrue(self.requests and self.requests[0].endswith("/" + running), self.requests)

    def install_is_refused(self, desktop, text):
        """Chooses Install & Restart in the offer and expects the error dialog with text."""
        check_for_updates(desktop)
        desktop.find_window("Update Available")
        dialog = self.accessibility.dialog("Install & Restart")
        self.accessibility.press(self.accessibility.buttons(dialog)["Install & Restart"])
        error = self.accessibility.dialog(text, timeout=60)
        desktop.find_window("Update Error")
        self.assertIn(text, self.accessibility.texts(error))
        self.accessibility.press(self.accessibility.buttons(error)["OK"])

    def test_install_and_restart_runs_the_new_version_in_place_of_the_old(self):
        archive = next(self.releases[NEW].glob("*.tar.gz"))
        self.offer(archive.with_name(archive.name + ".minisig"))
        started_at = time.monotonic()
        program = self.start_installed()
        self.announced(started_at)

        desktop = self.desktop()
        check_for_updates(desktop)
        desktop.find_window("Update Available")
        dialog = self.accessibility.dialog("Install & Restart")
        self.assertIn(f"Version {NEW} is available.\n\n{NOTES}\n\nWould you like to install it and restart?",
                      self.accessibility.texts(dialog))
        buttons = self.accessibility.buttons(dialog)
        self.assertEqual(set(buttons), {"Install & Restart", "Later"})
        self.accessibility.press(buttons["Install & Restart"])

        # The old process ends normally; the new version starts in its place.
        self.assertEqual(program.process.wait(timeout=60), 0)
        self.assertEqual(self.server.next_report("started", timeout=60)["version"], NEW)
        installed = self.releases[NEW] / "install/Tessaly/tessaly"
        self.assertEqual((self.installed / "tessaly").read_bytes(), installed.read_bytes())

    def foreign_signature(self):
        """N+1's archive signed with another key."""
        archive = next(self.releases[NEW].glob("*.tar.gz"))
        foreign = self.work / "foreign.minisig"
        run(["minisign", "-S", "-s", str(self.other_secret), "-m", str(archive), "-x", str(foreign)])
        return archive, foreign

    def old_release_signature(self):
        """N's own archive and signature, genuinely signed."""
        archive = next(self.releases[OLD].glob("*.tar.gz"))
        return archive, archive.with_name(archive.name + ".minisig")

    def release_without_the_program(self):
        """N+1's install folder, with the program under another name, packed and
        signed as N+1 with the right key."""
        bundle = self.work / "no-program" / "Tessaly"
        shutil.rmtree(bundle.parent, ignore_errors=True)
        shutil.copytree(self.releases[NEW] / "install/Tessaly", bundle, symlinks=True)
        (bundle / "tessaly").rename(bundle / "tessaly-1.0.14")
        archive = self.work / "no-program" / f"tessaly-{NEW}-{PLATFORM}.tar.gz"
        pack(bundle, archive)
        return archive, sign_release(self.release_secret, archive, NEW)

    def test_a_refused_install_leaves_the_running_version_in_place(self):
        # (what is offered, the version installed, the version offered, the
        # archive and signature, the refusal's text)
        for what, installed, offered, make_offer, text in [
            ("an archive signed with another key", OLD, "v" + NEW, self.foreign_signature, DIFFERENT_KEY),
            # N+1 runs; the server offers N's own archive and signature as N+2.
            ("an old, genuinely signed release offered as newer", NEW, "1.0.15", self.old_release_signature,
             f"Failed to install update: the signed release is tessaly {OLD} {PLATFORM}, "
             f"not the offered 1.0.15 for {PLATFORM}"),
            ("a signed release without the program", OLD, NEW, self.release_without_the_program,
             "Failed to install update: the update holds no executable file `tessaly`"),
        ]:
            with self.subTest(what):
                self.install_from_release(installed)
                self.requests.clear()
                self.server.discard_reports()
                self.offer_archive(installed, offered, *make_offer())
                before = snapshot(self.installed)
                started_at = time.monotonic()
                program = self.start_installed()
                try:
                    self.announced(started_at, running=installed, offered=offered.removeprefix("v"))
                    self.install_is_refused(self.desktop(), text)
                    self.assertTrue(program.running())
                    self.assertEqual(snapshot(self.installed), before)
                finally:
                    # The next case starts a program of its own.
                    program.close()

    def test_a_trickling_update_server_cannot_hold_the_quiet_check(self):
        trickle = harness.Trickle(length=600, interval=1.0)
        self.addCleanup(trickle.stop)

        def endpoint(path):
            self.requests.append(path)
            return 200, "application/json", trickle

        self.server.answer("/api/desktop/", endpoint)
        program = self.start_installed()
        self.assertEqual(self.server.next_report("started")["version"], OLD)
        self.assertTrue(trickle.started.wait(15), "no quiet check reached the server")
        # The program gives up once the deadline has passed; the server notices
        # at its next byte at the latest.
        self.assertTrue(trickle.ended.wait(QUIET_CHECK_DEADLINE + 10), "the quiet check is still reading")
        took = trickle.ended_at - trickle.started_at
        self.assertGreaterEqual(took, QUIET_CHECK_DEADLINE - 1)
        self.assertLess(took, QUIET_CHECK_DEADLINE + 3)
        self.assertLess(trickle.bytes_sent, 600)
        # Nothing is announced, and the next check waits its two hours.
        with self.assertRaises(AssertionError):
            self.server.next_report("update-available", timeout=3)
        self.assertEqual(len(self.requests), 1, self.requests)
        self.assertTrue(program.running())

    def test_a_release_names_its_version_in_its_metadata(self):
        for version in (OLD, NEW):
            metainfo = (self.releases[version] / "install/Tessaly/share/metainfo/app.tessaly.player.metainfo.xml")
            self.assertIn(f'<release version="{version}"', metainfo.read_text())
            signature = (self.releases[version] / f"tessaly-{version}-{PLATFORM}.tar.gz.minisig").read_text()
            self.assertIn(f"trusted comment: tessaly {version} {PLATFORM}\n", signature)
        # The build folder holds the last release built, N+1, and its macOS bundle metadata.
        plist = pathlib.Path(os.environ["TESSALY_BUILD_DIR"]).parent / "e2e-update/resources/macos/Info.plist"
        text = plist.read_text()
        for key in ("CFBundleShortVersionString", "CFBundleVersion"):
            self.assertIn(f"<key>{key}</key>\n  <string>{NEW}</string>", text)


if __name__ == "__main__":
    unittest.main()
