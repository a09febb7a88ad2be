"""Self-update as a user meets it: version N, installed in a folder of its own,
learns of version N+1 from a local update server, the user agrees in the
dialog, and N+1 runs in N's place. An archive signed with another key is
refused and N keeps running.

Both versions are real release builds made by scripts/release (development
builds, so that they load the test page and ask the local server for updates,
and give a quiet check a few seconds instead of ten minutes), signed with a key
made for this run by the minisign tool. A hostile server may offer any archive
it once obtained: an old, genuinely signed release offered as a newer one, or a
rightly signed archive without the program, is refused and the installed folder
stays as it was, byte for byte."""
import base64
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import platform
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")

import harness

SOURCE = pathlib.Path(__file__).resolve().parents[2]
OLD, NEW = "1.0.13", "1.0.14"
UPDATE_PORT = harness.PORT + 1
NOTES = "A queue you can reorder.\nFaster start."
DIFFERENT_KEY = "Failed to install update: The signature was created with a different key than the one provided"
PLATFORM = "linux-" + platform.machine()
# Seconds a quiet check may take in these builds.
QUIET_CHECK_DEADLINE = 6


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def make_key(folder, name):
    """An unencrypted minisign key pair; returns (public key file, secret key file)."""
    public, secret = folder / f"{name}.pub", folder / f"{name}.key"
    run(["minisign", "-G", "-W", "-p", str(public), "-s", str(secret)])
    return public, secret


def build_release(work, version, public_key, secret_key):
    """Builds one version with scripts/release; returns its output folder."""
    out = work / version
    # One build folder beside the development build serves both versions: the
    # second build recompiles only what the version changes.
    build_dir = pathlib.Path(os.environ["TESSALY_BUILD_DIR"]).parent / "e2e-update"
    settings = [
        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTESSALY_WERROR=ON", "-DTESSALY_DEV=ON",
        f"-DTESSALY_DEV_UPDATE_ORIGIN=http://127.0.0.1:{UPDATE_PORT}",
        f"-DTESSALY_DEV_QUIET_CHECK_DEADLINE={QUIET_CHECK_DEADLINE}",
        "-DTESSALY_UPDATER_PUBKEY=" + base64.b64encode(public_key.read_bytes()).decode(),
    ]
    run(
        [str(SOURCE / "scripts/release"), "--version", version, "--secret-key", str(secret_key),
         "--download-url", f"http://127.0.0.1:{UPDATE_PORT}/download", "--notes", NOTES,
         "--out", str(out), "--build-dir", str(build_dir), "--", *settings],
        timeout=1200,
    )
    return out


def snapshot(folder):
    """Every entry below folder with its kind, permission bits and content (or
    link target): equal snapshots mean a folder unchanged byte for byte."""
    entries = {}
    for path in sorted(pathlib.Path(folder).rglob("*")):
        info = path.lstat()
        if path.is_symlink():
            what = "link " + os.readlink(path)
        elif path.is_dir():
            what = "folder"
        else:
            what = hashlib.sha256(path.read_bytes()).hexdigest()
        entries[str(path.relative_to(folder))] = (oct(info.st_mode), what)
    return entries


def pack(folder, archive):
    """Packs folder into archive as scripts/release does: one top-level folder."""
    run(["tar", "-C", str(folder.parent), "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
         "-czf", str(archive), folder.name])


def sign_release(secret_key, archive, version):
    """Signs archive as the release of version for this platform; returns the signature file."""
    signature = archive.with_name(archive.name + ".minisig")
    run(["minisign", "-S", "-s", str(secret_key), "-m", str(archive), "-x", str(signature),
         "-t", f"tessaly {version} {PLATFORM}"])
    return signature


class Accessibility:
    """Reads and presses the program's dialogs through the desktop's
    accessibility bus, as a screen reader would."""

    def __init__(self):
        from gi.repository import Atspi

        self.atspi = Atspi
        Atspi.init()

    def _walk(self, node, depth=0):
        yield node
        if depth > 12:
            return
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                yield from self._walk(child, depth + 1)

    def dialog(self, showing, timeout=harness.TIMEOUT):
        """The open dialog with a label or a button that reads `showing`.
        (Its accessible name is its kind, not its title; the title is read
        from the window system.)"""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            desktop = self.atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(index)
                for w in range(app.get_child_count() if app is not None else 0):
                    window = app.get_child_at_index(w)
                    if window is not None and window.get_role() in (self.atspi.Role.ALERT, self.atspi.Role.DIALOG):
                        if showing in self.texts(window) or showing in self.buttons(window):
                            return window
            time.sleep(0.2)
        raise AssertionError(f"no dialog showing {showing!r}")

    def texts(self, window):
        Role = self.atspi.Role
        return [node.get_name() for node in self._walk(window) if node.get_role() == Role.LABEL]

    def buttons(self, window):
        Role = self.atspi.Role
        return {node.get_name(): node for node in self._walk(window) if node.get_role() == Role.PUSH_BUTTON}

    def press(self, button):
        action = button.get_action_iface()
        for index in range(action.get_n_actions()):
            if action.get_action_name(index) == "click":
                action.do_action(index)
                return
        raise AssertionError("the button cannot be clicked")


class Update(harness.ProgramTestCase):
    page = "update.html"

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-update-e2e-"))
        public, secret = make_key(cls.work, "release")
        cls.release_secret = secret
        cls.other_secret = make_key(cls.work, "other")[1]
        cls.releases = {version: build_release(cls.work, version, public, secret) for version in (OLD, NEW)}
        # A private session bus carries the accessibility bus the dialogs are read through.
        cls.bus = harness.SessionBus()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        cls.accessibility = Accessibility()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.bus.close()
        shutil.rmtree(cls.work, ignore_errors=True)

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
        self.check_for_updates(desktop)
        desktop.find_window("Update Available")
        dialog = self.accessibility.dialog("Install & Restart")
        self.accessibility.press(self.accessibility.buttons(dialog)["Install & Restart"])
        error = self.accessibility.dialog(text, timeout=60)
        desktop.find_window("Update Error")
        self.assertIn(text, self.accessibility.texts(error))
        self.accessibility.press(self.accessibility.buttons(error)["OK"])

    def check_for_updates(self, desktop):
        """Chooses the application menu's "Check for Updates..." from the keyboard:
        F10 opens the first menu, whose items are About, then Check for Updates."""
        main = desktop.find_window("Tessaly")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(main.id)], check=True, timeout=10)
        for key in ("F10", "Down", "Down", "Return"):
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
            time.sleep(0.3)

    def test_install_and_restart_runs_the_new_version_in_place_of_the_old(self):
        archive = next(self.releases[NEW].glob("*.tar.gz"))
        self.offer(archive.with_name(archive.name + ".minisig"))
        started_at = time.monotonic()
        program = self.start_installed()
        self.announced(started_at)

        desktop = self.desktop()
        self.check_for_updates(desktop)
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

    def test_an_archive_signed_with_another_key_is_refused_and_the_old_version_keeps_running(self):
        archive = next(self.releases[NEW].glob("*.tar.gz"))
        foreign = self.work / "foreign.minisig"
        run(["minisign", "-S", "-s", str(self.other_secret), "-m", str(archive), "-x", str(foreign)])
        self.offer(foreign)
        before = (self.installed / "tessaly").read_bytes()
        started_at = time.monotonic()
        program = self.start_installed()
        self.announced(started_at)

        desktop = self.desktop()
        self.check_for_updates(desktop)
        desktop.find_window("Update Available")
        dialog = self.accessibility.dialog("Install & Restart")
        self.accessibility.press(self.accessibility.buttons(dialog)["Install & Restart"])
        error = self.accessibility.dialog(DIFFERENT_KEY, timeout=60)
        desktop.find_window("Update Error")
        self.accessibility.press(self.accessibility.buttons(error)["OK"])

        self.assertTrue(program.running())
        self.assertEqual((self.installed / "tessaly").read_bytes(), before)
        self.assertEqual(sorted(p.name for p in self.installed.iterdir()), sorted(
            p.name for p in (self.releases[OLD] / "install/Tessaly").iterdir()))


    def test_an_old_genuinely_signed_release_offered_as_newer_is_refused(self):
        # N+1 runs; the server offers N's own archive and signature as N+2.
        self.install_from_release(NEW)
        old_archive = next(self.releases[OLD].glob("*.tar.gz"))
        self.offer_archive(NEW, "1.0.15", old_archive, old_archive.with_name(old_archive.name + ".minisig"))
        before = snapshot(self.installed)
        started_at = time.monotonic()
        program = self.start_installed()
        self.announced(started_at, running=NEW, offered="1.0.15")

        self.install_is_refused(self.desktop(), f"Failed to install update: the signed release is tessaly {OLD} "
                                f"{PLATFORM}, not the offered 1.0.15 for {PLATFORM}")
        self.assertTrue(program.running())
        self.assertEqual(snapshot(self.installed), before)

    def test_a_signed_release_without_the_program_is_refused(self):
        # N+1's install folder, with the program under another name, packed and
        # signed as N+1 with the right key.
        bundle = self.work / "no-program" / "Tessaly"
        shutil.rmtree(bundle.parent, ignore_errors=True)
        shutil.copytree(self.releases[NEW] / "install/Tessaly", bundle, symlinks=True)
        (bundle / "tessaly").rename(bundle / "tessaly-1.0.14")
        archive = self.work / "no-program" / f"tessaly-{NEW}-{PLATFORM}.tar.gz"
        pack(bundle, archive)
        self.offer_archive(OLD, NEW, archive, sign_release(self.release_secret, archive, NEW))
        before = snapshot(self.installed)
        started_at = time.monotonic()
        program = self.start_installed()
        self.announced(started_at)

        self.install_is_refused(self.desktop(), "Failed to install update: the update holds no executable file `tessaly`")
        self.assertTrue(program.running())
        self.assertEqual(snapshot(self.installed), before)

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
