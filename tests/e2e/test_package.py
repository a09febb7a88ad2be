"""The Debian package as a user's system meets it: made by scripts/release
from a release build, checked by lintian, readelf and the desktop's
validators, run from an unpacked copy, and installed for real with dpkg in a
private mount namespace (tests/e2e/installed-package), where the program
leaves updates to the package manager and installs nothing itself; and the
signed APT repository scripts/release publishes both releases into, from which
apt in that namespace upgrades the installed package, served on loopback."""
import functools
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import types
import unittest

import harness
from releases import APT_PORT, APT_URL, NEW, OLD, UPDATE_PORT, check_for_updates, release_build_dir, run, shared_releases

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
IDENTIFIER = "app.tessaly.player"
ARCH = run(["dpkg", "--print-architecture"]).stdout.strip()
SOURCES = "/etc/apt/sources.list.d/tessaly.sources"
KEYRING = "/usr/share/keyrings/tessaly-archive-keyring.gpg"
# The releases both classes share (with the self-update suite): building them is the longest part.
BUILT = types.SimpleNamespace()


def setUpModule():
    """Takes releases N and N+1, published into one APT repository signed by a
    key made for this run, with a copy of the repository as each left it."""
    built, BUILT.built_folder = shared_releases()
    BUILT.__dict__.update(vars(built))
    # What the tests make of them goes elsewhere: the releases are shared.
    BUILT.scratch = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-package-e2e-"))


def tearDownModule():
    shutil.rmtree(BUILT.scratch, ignore_errors=True)
    if BUILT.built_folder:
        shutil.rmtree(BUILT.built_folder, ignore_errors=True)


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
        cls.work = pathlib.Path(tempfile.mkdtemp(dir=BUILT.scratch))
        cls.deb = BUILT.debs[OLD]
        cls.unpacked = cls.work / "unpacked"
        run(["dpkg-deb", "-x", str(cls.deb), str(cls.unpacked)])
        cls.bus = harness.accessibility_bus()
        cls.accessibility = harness.Accessibility()
        super().setUpClass()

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
            SOURCES,
            KEYRING,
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

    def test_it_carries_the_signed_repository_as_a_source_pinned_to_its_key(self):
        source = (self.unpacked / SOURCES.lstrip("/")).read_text()
        fields = dict(line.split(": ", 1) for line in source.splitlines() if line and not line.startswith("#"))
        self.assertEqual(fields, {"Types": "deb", "URIs": APT_URL, "Suites": "stable", "Components": "main",
                                  "Signed-By": KEYRING})
        # The public key alone, in the binary form Signed-By reads.
        self.assertEqual((self.unpacked / KEYRING.lstrip("/")).read_bytes(), BUILT.archive_public.read_bytes())
        listing = run(["gpg", "--show-keys", "--with-colons", str(self.unpacked / KEYRING.lstrip("/"))]).stdout
        self.assertEqual([line.split(":")[0] for line in listing.splitlines() if line[:4] in ("pub:", "sec:")], ["pub"])
        # The source is the administrator's to edit: a conffile, outside md5sums.
        control = self.work / "control"
        run(["dpkg-deb", "-e", str(self.deb), str(control)])
        self.assertEqual((control / "conffiles").read_text(), SOURCES + "\n")
        self.assertNotIn(SOURCES.lstrip("/"), (control / "md5sums").read_text())

    def test_the_program_is_hardened_as_debian_builds_its_own(self):
        program = str(self.unpacked / "opt/tessaly/tessaly")
        header = run(["readelf", "--file-header", "--wide", program]).stdout
        dynamic = run(["readelf", "--dynamic", "--wide", program]).stdout
        segments = run(["readelf", "--program-headers", "--wide", program]).stdout
        symbols = run(["readelf", "--dyn-syms", "--wide", program]).stdout
        flags = [line for line in dynamic.splitlines() if "(FLAGS" in line]
        for what, present in [
            ("position-independent executable", "DYN (Position-Independent Executable" in header
             and any(" PIE" in line for line in flags)),
            ("read-only relocations", "GNU_RELRO" in segments),
            ("immediate binding (-z now)", any(" NOW" in line or "BIND_NOW" in line for line in flags)),
            ("stack protector", "__stack_chk_fail" in symbols),
            ("_FORTIFY_SOURCE", any(word.endswith("_chk") and word.startswith("__") and word != "__stack_chk_fail"
                                    for word in symbols.replace("@", " ").split())),
        ]:
            with self.subTest(what):
                self.assertTrue(present, header + dynamic + segments)

    def test_without_an_apt_url_a_package_from_a_relative_build_folder_carries_no_source(self):
        # As `make package` calls it: the build folder relative to where it runs.
        build_dir = release_build_dir()
        out = self.work / "plain"
        result = subprocess.run(
            [str(SOURCE / "scripts/package"), "--build-dir", build_dir.name, "--out",
             os.path.relpath(out, build_dir.parent)], cwd=build_dir.parent, capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        deb = pathlib.Path(result.stdout.strip())
        # The build folder holds the last release built.
        self.assertEqual(deb, out / f"tessaly_{NEW}_{ARCH}.deb")
        listing = run(["dpkg-deb", "-c", str(deb)]).stdout
        self.assertNotIn("./etc/", listing)
        self.assertNotIn("keyrings", listing)
        self.assertNotIn("conffiles", run(["dpkg-deb", "-I", str(deb)]).stdout)
        self.assertEqual(run(["dpkg-deb", "-f", str(deb), "Depends"]).stdout,
                         run(["dpkg-deb", "-f", str(BUILT.debs[NEW]), "Depends"]).stdout)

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


class _RepositoryHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the folder the server currently publishes below /tessaly/ (and,
    as an archive of someone else's, below /other/)."""

    def translate_path(self, path):
        for prefix, folder in self.server.folders.items():
            if path.startswith(prefix + "/"):
                self.directory = str(folder)
                return super().translate_path(path[len(prefix):])
        return "/nonexistent"

    def log_message(self, *args):
        pass


class AptRepository(unittest.TestCase):
    """apt, in private overlays of the machine's /etc, /var, /usr and /opt,
    against the repository scripts/release published, served on loopback."""

    APT = "apt-get -q -o APT::Sandbox::User=root"

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", APT_PORT), functools.partial(_RepositoryHandler, directory="/nonexistent"))
        cls.server.daemon_threads = True
        cls.server.folders = {}
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(dir=BUILT.scratch))
        self.server.folders.clear()

    def system(self, script, install=None):
        """Runs script in the private system (installing the package `install`
        first); the overlays keep its writes for the next call."""
        env = {**os.environ, "TESSALY_PACKAGE_ROOT": str(self.root), "TESSALY_PACKAGE_RUN": "1",
               "DEBIAN_FRONTEND": "noninteractive"}
        if install:
            env["TESSALY_PACKAGE"] = str(install)
        return subprocess.run([str(HERE / "installed-package"), "sh", "-euc", script], env=env, capture_output=True,
                              text=True, timeout=300, stdin=subprocess.DEVNULL)

    def install_old_release(self):
        """Installs N with dpkg; only its own source is left, so apt reaches nothing but loopback."""
        result = self.system(
            f"rm -f /etc/apt/sources.list; find /etc/apt/sources.list.d -type f ! -path {SOURCES} -delete",
            install=BUILT.debs[OLD])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Setting up tessaly", (self.root / "dpkg.log").read_text())

    def offered(self):
        """{version: the sources that offer it} as apt sees them."""
        result = self.system("apt-cache madison tessaly")
        self.assertEqual(result.returncode, 0, result.stderr)
        offers = {}
        for line in result.stdout.splitlines():
            _, version, source = (field.strip() for field in line.split("|"))
            offers.setdefault(version, set()).add(source.split()[0])
        return offers

    def installed_version(self):
        return self.system("dpkg-query -W -f '${Version}' tessaly").stdout

    def test_apt_installs_the_next_release_from_the_signed_repository(self):
        self.install_old_release()
        self.assertEqual((self.root / f"upper{KEYRING}").read_bytes(), BUILT.archive_public.read_bytes())
        self.assertIn(SOURCES, self.system("dpkg-query -W -f '${Conffiles}' tessaly").stdout)

        self.server.folders["/tessaly"] = BUILT.published[OLD]
        update = self.system(f"{self.APT} update")
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertNotRegex(update.stdout + update.stderr, r"(?m)^(W|E|Err):", update.stdout + update.stderr)
        self.assertEqual(self.offered(), {OLD: {APT_URL}})

        # N+1 is published.
        self.server.folders["/tessaly"] = BUILT.published[NEW]
        upgrade = self.system(f"{self.APT} update && {self.APT} install -y --only-upgrade tessaly")
        self.assertEqual(upgrade.returncode, 0, upgrade.stdout + upgrade.stderr)
        self.assertEqual(self.offered(), {OLD: {APT_URL}, NEW: {APT_URL}})
        self.assertEqual(self.installed_version(), NEW)
        unpacked = BUILT.scratch / "unpacked-new"
        if not unpacked.exists():
            run(["dpkg-deb", "-x", str(BUILT.debs[NEW]), str(unpacked)])
        self.assertEqual((self.root / "upper/opt/tessaly/tessaly").read_bytes(),
                         (unpacked / "opt/tessaly/tessaly").read_bytes())
        # The administrator's source stays as it was.
        self.assertEqual((self.root / f"upper{SOURCES}").read_text(),
                         (unpacked / SOURCES.lstrip("/")).read_text())

    def test_a_copy_signed_by_a_key_trusted_for_other_archives_is_refused(self):
        # N+1's repository, its Release signed anew with another key.
        forged = BUILT.scratch / f"forged-{self.id().rsplit('.', 1)[1]}"
        shutil.copytree(BUILT.published[NEW], forged)
        sign_release_with(BUILT.other_key, forged / "dists/stable")
        self.install_old_release()
        # The machine trusts the other key for every archive without a key of
        # its own, and one such archive serves the same copy.
        other_url = f"http://127.0.0.1:{APT_PORT}/other"
        setup = self.system(f"cp {BUILT.other_public} /etc/apt/trusted.gpg.d/other-archive.gpg && "
                            f"echo 'deb {other_url} stable main' > /etc/apt/sources.list.d/other.list")
        self.assertEqual(setup.returncode, 0, setup.stderr)
        self.server.folders["/tessaly"] = forged
        self.server.folders["/other"] = forged

        update = self.system(f"{self.APT} update")
        output = update.stdout + update.stderr
        self.assertIn(f"{APT_URL} stable InRelease", output)
        self.assertRegex(output, r"NO_PUBKEY|not signed|signatures (couldn't|were invalid)")
        offered = self.offered()
        # The other archive is trusted and offers N+1; tessaly's own source offers nothing.
        self.assertEqual(offered.get(NEW), {other_url}, output)
        self.assertNotIn(APT_URL, set().union(*offered.values()), output)


def sign_release_with(secret_key, dists):
    """Signs dists/Release with secret_key as a repository's InRelease and Release.gpg."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-gpg-"))
    gpg = ["gpg", "--homedir", str(home), "--batch", "--quiet"]
    try:
        run([*gpg, "--import", str(secret_key)])
        for name in ("InRelease", "Release.gpg"):
            (dists / name).unlink()
        run([*gpg, "--clearsign", "--output", str(dists / "InRelease"), str(dists / "Release")])
        run([*gpg, "--armor", "--detach-sign", "--output", str(dists / "Release.gpg"), str(dists / "Release")])
    finally:
        subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "all"], check=False)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
