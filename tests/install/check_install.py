"""Installs the program into a fresh prefix (one with a space in it, as a
user's folder may have) and checks the desktop integration there with the
desktop's own validators."""
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

BUILD = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build/dev")
IDENTIFIER = "app.tessaly.player"


def exec_program(value):
    """The program an Exec= value starts, by the desktop entry's rules: the
    string escapes first, then the double-quote quoting."""
    unescaped = value.replace("\\\\", "\\")
    return shlex.split(unescaped.replace("%%", "%"))[0]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tessaly-install-")
        cls.prefix = pathlib.Path(cls.temp.name) / "my apps"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                       check=True, stdout=subprocess.DEVNULL)
        cls.share = cls.prefix / "share"

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_desktop_entry_is_valid_and_starts_the_installed_program_for_the_scheme(self):
        entry = self.share / "applications" / f"{IDENTIFIER}.desktop"
        result = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "validator warnings")
        keys = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
        self.assertEqual(keys["MimeType"], "x-scheme-handler/tessaly;")
        program = exec_program(keys["Exec"])
        self.assertEqual(program, str(self.prefix / "bin" / "tessaly"))
        self.assertTrue(os.access(program, os.X_OK))
        self.assertTrue(keys["Exec"].endswith(" %u"))

    def test_icons_are_in_the_hicolor_theme_at_their_sizes(self):
        for size in (32, 128, 256):
            icon = self.share / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{IDENTIFIER}.png"
            data = icon.read_bytes()
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
            width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
            self.assertEqual((width, height), (size, size))

    def test_metainfo_passes_the_appstream_validator(self):
        metainfo = self.share / "metainfo" / f"{IDENTIFIER}.metainfo.xml"
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
