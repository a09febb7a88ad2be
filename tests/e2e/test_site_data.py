"""What a site stores lasts: a sign-in cookie from the server, a cookie set by
script, local storage and IndexedDB survive SIGTERM and a new start, in the
program's own data and cache folders. A damaged or blocked cookie store
never stops the program from starting, loading its page and playing."""
import json
import os
import secrets
import shutil
import signal
import sqlite3
import stat
import tempfile
import unittest
from http.cookies import SimpleCookie

import harness

IDENTIFIER = "app.tessaly.player"


class SiteData(harness.AudioTestCase):
    page = "site_data.html"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = secrets.token_hex(16)

        def session(path, headers):
            cookies = SimpleCookie(headers.get("Cookie", ""))
            sent = {name: morsel.value for name, morsel in cookies.items()}
            extra = {}
            if "session" not in sent:
                extra["Set-Cookie"] = f"session={cls.token}; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax"
            body = json.dumps({"cookies": sent}).encode()
            return 200, "application/json", body, extra

        cls.server.answer_with_headers("/session", session)

    def setUp(self):
        self.server.discard_reports()
        self.home = tempfile.mkdtemp(prefix="tessaly-e2e-home-")
        self.addCleanup(self._remove_home)
        self.data = os.path.join(self.home, ".local/share", IDENTIFIER)
        self.cache = os.path.join(self.home, ".cache", IDENTIFIER)

    def _remove_home(self):
        for root, folders, _ in os.walk(self.home):
            for folder in folders:
                os.chmod(os.path.join(root, folder), 0o700)
        shutil.rmtree(self.home, ignore_errors=True)

    def run_once(self, executable=None, args=()):
        """One start of the program: what the page found, whether it could
        store, how far it played, and the standard error of the run."""
        program = self.start(env=self.sound.env(), home=self.home, executable=executable, args=args)
        found = self.server.next_report("site-data")
        stored = self.server.next_report("stored")
        played = self.server.next_report("played", timeout=30)
        self.assertTrue(program.running())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        return found, stored, played, err

    def stored_cookie_names(self):
        with sqlite3.connect(os.path.join(self.data, "cookies.sqlite")) as database:
            return {row[0] for row in database.execute("SELECT name FROM moz_cookies")}

    def wait_for_cookies(self, names):
        def stored():
            try:
                return names <= self.stored_cookie_names()
            except sqlite3.Error:
                # WebKit is writing the store; read it again.
                return False
        harness.wait_until(stored, what=f"cookies {names} in the store")

    def test_sign_in_survives_a_restart_in_the_programs_own_folders(self):
        found, stored, played, _ = self.run_once()
        self.assertEqual(found, {"kind": "site-data", "sentCookies": {}, "scriptCookie": None,
                                 "localStorage": None, "indexedDB": None})
        self.assertTrue(stored["stored"])
        self.assertGreaterEqual(played["advanced"], 1.0, played.get("error"))
        self.assertEqual(stat.S_IMODE(os.stat(self.data).st_mode), 0o700)

        found, _, _, _ = self.run_once()
        self.assertEqual(found["sentCookies"], {"session": self.token, "prefs": "dark"})
        self.assertEqual(found["scriptCookie"], "dark")
        self.assertEqual(found["localStorage"], "ada")
        self.assertEqual(found["indexedDB"], {"name": "Ada"})

        # All of it under the program's own name, nothing in a folder that
        # other WebKit programs share.
        self.assertEqual(self.stored_cookie_names(), {"session", "prefs"})
        kept = []
        for root, _, files in os.walk(self.data):
            kept += [os.path.relpath(os.path.join(root, name), self.data) for name in files]
        self.assertTrue(any("localstorage" in path.lower() for path in kept), kept)
        self.assertTrue(any("indexeddb" in path.lower() for path in kept), kept)
        self.assertTrue(os.path.isdir(self.cache))
        self.assertEqual(os.listdir(os.path.join(self.home, ".local/share")), [IDENTIFIER])
        # The cache folder also holds what GStreamer and Mesa keep for every program.
        shared = [name for name in os.listdir(os.path.join(self.home, ".cache")) if "webkit" in name.lower()]
        self.assertEqual(shared, [])

    def test_a_third_party_cookie_is_refused(self):
        # The other origin of the test server sets one from inside the page.
        self.server.answer_with_headers(
            "/tracker", lambda path, headers: (200, "text/html", b"<p>tracker</p>",
                                              {"Set-Cookie": "tracker=1; Max-Age=3600; Path=/"}))
        program = self.start("third_party.html", env=self.sound.env(), home=self.home)
        self.server.next_report("framed")
        # The page's own cookie is stored, the frame's is not.
        self.wait_for_cookies({"first"})
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("tracker", self.stored_cookie_names())

    def test_a_damaged_or_blocked_cookie_store_neither_stops_nor_breaks_the_program(self):
        garbage = secrets.token_bytes(4096)

        def garbage_file():
            os.makedirs(self.data, mode=0o700)
            with open(os.path.join(self.data, "cookies.sqlite"), "wb") as file:
                file.write(garbage)

        def folder_in_the_way():
            os.makedirs(os.path.join(self.data, "cookies.sqlite", "inside"))

        def read_only_folder():
            os.makedirs(self.data, mode=0o700)
            if os.geteuid() != 0:
                os.chmod(self.data, 0o500)
                return None, ()
            # Permissions do not hold back root: give the program a mount of
            # its own in which the folder is read-only.
            script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'
            return "unshare", ("--mount", "--propagation", "private", "sh", "-c", script, self.data,
                               harness.binary())

        cases = (
            ("garbage bytes", garbage_file, "was not a cookie database"),
            ("a folder where the store should be", folder_in_the_way, "is not a file"),
            ("a read-only data folder", read_only_folder, "cannot write to"),
        )
        for name, prepare, warning in cases:
            with self.subTest(case=name):
                self._remove_home()
                os.makedirs(self.home)
                self.server.discard_reports()
                launch = prepare() or (None, ())
                found, _, played, err = self.run_once(*launch)
                self.assertEqual(found["kind"], "site-data")
                self.assertGreaterEqual(played["advanced"], 1.0, played.get("error"))
                self.assertIn(warning, err)
                self.assertNotIn("crash", err.lower())
                self.assertNotIn("terminated", err.lower())
                if name == "garbage bytes":
                    # Kept aside, not lost; and the new store works.
                    with open(os.path.join(self.data, "cookies.sqlite.damaged"), "rb") as file:
                        self.assertEqual(file.read(), garbage)
                    self.assertEqual(self.stored_cookie_names(), {"session", "prefs"})
                if name == "a folder where the store should be":
                    self.assertTrue(os.path.isdir(os.path.join(self.data, "cookies.sqlite", "inside")))


if __name__ == "__main__":
    unittest.main()
