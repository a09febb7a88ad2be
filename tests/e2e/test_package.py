"""The Debian package as a user's system meets it: made by scripts/release
from a release build, checked by lintian and the desktop's validators, run
from an unpacked copy, and installed for real with dpkg in a private mount
namespace (tests/e2e/installed-package), where the program leaves updates to
the package manager and installs nothing itself."""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from releases import NEW, OLD, UPDATE_PORT, build_release, check_for_updates, make_key, run

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
IDENTIFIER = "app.tessaly.player"
PACKAGE_MANAGER_TEXT = (
    f"Version {NEW} is available.\n\nA queue you can reorder.\n\n"
    "Updates for this installation come through your system's package manager.")


def runtime_packages():
    lines = (SOURCE / "scripts/runtime-packages").read_text().splitlines()
    return [line.split("#")[0].strip() for line in lines if line.split("#")[0].strip()]


class Package(harness.ProgramTestCase):
    page = "update.html"

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-package-e2e-"))
        public, secret = make_key(cls.work, "release")
        release = build_release(cls.work, OLD, public, secret)
        debs = list(release.glob("tessaly_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.unpacked = cls.work / "unpacked"
        run(["dpkg-deb", "-x", str(cls.deb), str(cls.unpacked)])
        cls.bus = harness.accessibility_bus()
        cls.accessibility = harness.Accessibility()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_name_says_version_and_architecture(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(self.deb.name, f"tessaly_{OLD}_{arch}.deb")
        self.assertEqual(run(["dpkg-deb", "-f", str(self.deb), "Version"]).stdout.strip(), OLD)

    def test_lintian_finds_no_errors_or_warnings(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", str(self.deb)],
                                capture_output=True, text=True, timeout=600)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_it_depends_on_its_libraries_and_the_playback_packages(self):
        depends = run(["dpkg-deb", "-f", str(self.deb), "Depends"]).stdout.strip()
        names = {alternative.strip().split(" ")[0] for alternative in depends.replace("|", ",").split(",")}
        for package in ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libsodium23", "libarchive13",
                        "libdbusmenu-glib4", *runtime_packages()]:
            self.assertIn(package, names, depends)
        self.assertIn("gstreamer1.0-libav", runtime_packages())

    def test_its_files_are_where_the_system_looks_for_them(self):
        listing = run(["dpkg-deb", "-c", str(self.deb)]).stdout.splitlines()
        entries = {line.split()[5].removeprefix("."): line for line in listing}
        for path in [
            "/opt/tessaly/tessaly",
            f"/usr/share/applications/{IDENTIFIER}.desktop",
            f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
            f"/usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
            f"/usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
            f"/usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
            "/usr/share/doc/tessaly/copyright",
            "/usr/share/doc/tessaly/changelog.gz",
            "/usr/share/man/man1/tessaly.1.gz",
        ]:
            self.assertIn(path, entries)
            self.assertIn("root/root", entries[path])
        self.assertTrue(entries["/opt/tessaly/tessaly"].startswith("-rwxr-xr-x"))
        link = self.unpacked / "usr/bin/tessaly"
        self.assertTrue(link.is_symlink())
        self.assertEqual(os.readlink(link), "/opt/tessaly/tessaly")
        # The program's folder holds the program alone; everything else is the desktop's.
        self.assertEqual([p.name for p in (self.unpacked / "opt/tessaly").iterdir()], ["tessaly"])
        # No maintainer scripts: the desktop and icon caches follow through the triggers
        # of the packages that own them.
        control = run(["dpkg-deb", "-I", str(self.deb)]).stdout
        for script in ("preinst", "postinst", "prerm", "postrm"):
            self.assertNotIn(f" {script}", control)

    def test_the_desktop_entry_and_metainfo_pass_their_validators(self):
        entry = self.unpacked / f"usr/share/applications/{IDENTIFIER}.desktop"
        result = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout.strip()), (0, ""), result.stdout + result.stderr)
        keys = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
        self.assertEqual(keys["Exec"], "/usr/bin/tessaly %u")
        metainfo = self.unpacked / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_unpacked_program_loads_the_page(self):
        self.server.answer("/api/desktop/", lambda path: (204, "application/json", b""))
        self.start(executable=str(self.unpacked / "opt/tessaly/tessaly"))
        self.assertEqual(self.server.next_report("started")["version"], OLD)

    def test_installed_with_dpkg_it_leaves_updates_to_the_package_manager(self):
        requests = []
        manifest = {"version": "v" + NEW, "notes": "A queue you can reorder.",
                    "url": f"http://127.0.0.1:{UPDATE_PORT}/download/tessaly.tar.gz",
                    "signature": "dW50cnVzdGVkIGNvbW1lbnQ6IG5vdCB1c2VkCg=="}

        def endpoint(path):
            requests.append(path)
            return 200, "application/json", json.dumps(manifest).encode()

        def download(path):
            requests.append(path)
            return 404, "text/plain", b""

        self.server.answer("/api/desktop/", endpoint)
        self.server.answer("/download/", download)
        root = self.work / "root"
        root.mkdir()
        started_at = time.monotonic()
        program = self.start(executable=str(HERE / "installed-package"), env={
            "TESSALY_PACKAGE": str(self.deb), "TESSALY_PACKAGE_ROOT": str(root),
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.assertEqual(self.server.next_report("started", timeout=180)["version"], OLD,
                         (root / "dpkg.log").read_text() if (root / "dpkg.log").exists() else "")
        self.assertIn("Setting up tessaly", (root / "dpkg.log").read_text())
        # The quiet check still tells the page.
        self.assertEqual(self.server.next_report("update-available", timeout=30)["version"], NEW)

        desktop = self.desktop()
        # The menu is chosen from the keyboard as in the self-update suite.
        check_for_updates(desktop)
        desktop.find_window("Update Available")
        dialog = self.accessibility.dialog(PACKAGE_MANAGER_TEXT)
        buttons = self.accessibility.buttons(dialog)
        self.assertEqual(set(buttons), {"OK"})
        shot = os.environ.get("TESSALY_PACKAGE_DIALOG_SHOT")
        if shot:
            subprocess.run(["import", "-window", "root", shot], check=False, timeout=30)
        self.accessibility.press(buttons["OK"])
        desktop.wait_until(lambda: not any(
            desktop.title(window) == "Update Available" and desktop.is_mapped(window)
            for window in desktop.root.query_tree().children), what="the dialog to close")

        self.assertTrue(program.running())
        self.assertFalse([path for path in requests if path.startswith("/download/")], requests)
        self.assertLess(time.monotonic() - started_at, 300)
        # Nothing in the program's folder changed: the only file there is the packaged one.
        installed = root / "upper/opt/tessaly"
        self.assertEqual([p.name for p in installed.iterdir()], ["tessaly"])
        self.assertEqual((installed / "tessaly").read_bytes(),
                         (self.unpacked / "opt/tessaly/tessaly").read_bytes())


if __name__ == "__main__":
    unittest.main()
