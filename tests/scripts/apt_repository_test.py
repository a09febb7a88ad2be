"""The APT repository that scripts/apt-repository keeps, with small packages
made here and keys made by gpg for this run: what it writes, what it keeps, and
what it refuses (another key, a changed version, a folder that is no
repository), also through scripts/release before anything is built."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
APT_REPOSITORY = SOURCE / "scripts/apt-repository"
ARCH = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def snapshot(folder):
    return {str(path.relative_to(folder)): hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else "folder"
            for path in sorted(pathlib.Path(folder).rglob("*"))}


class AptRepository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-apt-repository-"))
        cls.keys = {name: cls.make_key(name) for name in ("archive", "other")}
        cls.debs = {version: cls.make_deb(version, version) for version in ("1.0.13", "1.0.14")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def make_key(cls, name):
        """An unprotected ed25519 signing key, exported as an armoured secret key
        (the form --key takes) beside its binary public keyring."""
        home = cls.work / f"gnupg-{name}"
        home.mkdir(mode=0o700)
        gpg = ["gpg", "--homedir", str(home), "--batch", "--quiet"]
        try:
            subprocess.run([*gpg, "--passphrase", "", "--quick-gen-key", f"Tessaly {name} <{name}@example.com>",
                            "ed25519", "sign", "never"], check=True, capture_output=True)
            secret = cls.work / f"{name}.asc"
            secret.write_bytes(subprocess.run([*gpg, "--armor", "--export-secret-keys"], check=True,
                                              capture_output=True).stdout)
            public = cls.work / f"{name}.gpg"
            public.write_bytes(subprocess.run([*gpg, "--export"], check=True, capture_output=True).stdout)
        finally:
            subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "all"], check=False)
        return secret, public

    @classmethod
    def make_deb(cls, version, content):
        tree = cls.work / f"tree-{version}-{content}"
        (tree / "DEBIAN").mkdir(parents=True)
        (tree / "usr/share/tessaly").mkdir(parents=True)
        (tree / "usr/share/tessaly/content").write_text(content)
        (tree / "DEBIAN/control").write_text(
            f"Package: tessaly\nVersion: {version}\nArchitecture: {ARCH}\n"
            "Maintainer: Tessaly maintainers <maintainers@tessaly.app>\nDescription: test package\n")
        deb = cls.work / f"tessaly_{version}_{content}.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(tree), str(deb)], check=True,
                       capture_output=True)
        return deb

    def publish(self, repo, key, *debs):
        return run([str(APT_REPOSITORY), "--key", str(self.keys[key][0]), "--repo", str(repo), *map(str, debs)])

    def new_repo(self):
        repo = pathlib.Path(tempfile.mkdtemp(dir=self.work)) / "apt"
        self.assertEqual(self.publish(repo, "archive", self.debs["1.0.13"]).returncode, 0)
        return repo

    def verifies(self, repo, key):
        dists = repo / "dists/stable"
        inline = run(["gpgv", "--keyring", str(self.keys[key][1]), str(dists / "InRelease")])
        detached = run(["gpgv", "--keyring", str(self.keys[key][1]), str(dists / "Release.gpg"),
                        str(dists / "Release")])
        return inline.returncode == 0 and detached.returncode == 0

    def test_a_new_repository_is_a_signed_stable_main_archive(self):
        repo = self.new_repo()
        dists = repo / "dists/stable"
        self.assertTrue(self.verifies(repo, "archive"))
        self.assertFalse(self.verifies(repo, "other"))
        release = dict(line.split(": ", 1) for line in (dists / "Release").read_text().splitlines()
                       if ": " in line and not line.startswith(" "))
        self.assertEqual((release["Suite"], release["Codename"], release["Components"], release["Architectures"]),
                         ("stable", "stable", "main", ARCH))
        self.assertRegex(release["Date"], r"^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} (UTC|\+0000)$")
        packages = dists / f"main/binary-{ARCH}/Packages"
        self.assertIn(f"Filename: pool/main/t/tessaly/tessaly_1.0.13_{ARCH}.deb\n", packages.read_text())
        self.assertEqual(subprocess.run(["gzip", "-dc", str(packages) + ".gz"], check=True, capture_output=True,
                                        text=True).stdout, packages.read_text())
        # The Release file names both indexes with their checksums.
        for index in ("Packages", "Packages.gz"):
            digest = hashlib.sha256((dists / f"main/binary-{ARCH}/{index}").read_bytes()).hexdigest()
            self.assertIn(f" {digest} ", (dists / "Release").read_text())
        # Nothing of the work is left behind.
        self.assertEqual(sorted(p.name for p in (repo / "dists").iterdir()), ["stable"])

    def test_a_later_release_is_added_and_the_earlier_one_kept(self):
        repo = self.new_repo()
        result = self.publish(repo, "archive", self.debs["1.0.14"])
        self.assertEqual(result.returncode, 0, result.stderr)
        packages = (repo / f"dists/stable/main/binary-{ARCH}/Packages").read_text()
        versions = [line.split(": ")[1] for line in packages.splitlines() if line.startswith("Version: ")]
        self.assertEqual(sorted(versions), ["1.0.13", "1.0.14"])
        self.assertEqual(sorted(p.name for p in (repo / "pool/main/t/tessaly").iterdir()),
                         [f"tessaly_1.0.13_{ARCH}.deb", f"tessaly_1.0.14_{ARCH}.deb"])
        self.assertTrue(self.verifies(repo, "archive"))
        # Publishing the same file again changes nothing but the signature's date.
        self.assertEqual(self.publish(repo, "archive", self.debs["1.0.14"]).returncode, 0)

    def test_refusals_leave_the_repository_as_it_was(self):
        changed = self.make_deb("1.0.13", "rebuilt")
        for what, key, deb, message in [
            ("another key", "other", self.debs["1.0.14"], "is signed by another key"),
            ("a published version changed", "archive", changed, "a published version cannot change"),
        ]:
            with self.subTest(what):
                repo = self.new_repo()
                before = snapshot(repo)
                result = self.publish(repo, key, deb)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(snapshot(repo), before)
                self.assertTrue(self.verifies(repo, "archive"))

    def test_a_folder_that_holds_no_repository_is_refused(self):
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.work))
        (folder / "notes.txt").write_text("not a repository")
        result = self.publish(folder, "archive", self.debs["1.0.13"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("holds no signed repository", result.stderr)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["notes.txt"])

    def test_the_exported_public_key_holds_no_secret(self):
        exported = self.work / "exported.gpg"
        result = run([str(APT_REPOSITORY), "--key", str(self.keys["archive"][0]), "--export-public", str(exported)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(exported.read_bytes(), self.keys["archive"][1].read_bytes())
        listing = run(["gpg", "--show-keys", "--with-colons", str(exported)]).stdout
        self.assertIn("pub:", listing)
        self.assertNotIn("sec:", listing)

    def test_release_refuses_another_key_before_building(self):
        repo = self.new_repo()
        before = snapshot(repo)
        minisign_key = self.work / "minisign.key"
        minisign_key.write_text("never read: the refusal comes first\n")
        build_dir = self.work / "release-build"
        out = pathlib.Path(tempfile.mkdtemp(dir=self.work))
        result = run([str(SOURCE / "scripts/release"), "--version", "1.0.14", "--secret-key", str(minisign_key),
                      "--download-url", "https://downloads.example.com/tessaly", "--out", str(out),
                      "--build-dir", str(build_dir), "--apt-repo", str(repo), "--apt-key", str(self.keys["other"][0]),
                      "--apt-url", "https://apt.example.com/tessaly", "--", "-DTESSALY_UPDATER_PUBKEY=unused"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("is signed by another key", result.stderr)
        self.assertFalse(build_dir.exists())
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(snapshot(repo), before)


if __name__ == "__main__":
    unittest.main()
