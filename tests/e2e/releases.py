"""Release builds of the program for the suites that install or update it:
keys made by the minisign tool, releases made by scripts/release, archives
packed and signed as it does."""
import base64
import hashlib
import os
import pathlib
import platform
import shutil
import subprocess
import tempfile
import time
import types

import harness

SOURCE = pathlib.Path(__file__).resolve().parents[2]
OLD, NEW = "1.0.13", "1.0.14"
UPDATE_PORT = harness.PORT + 1
NOTES = "A queue you can reorder.\nFaster start."
PLATFORM = "linux-" + platform.machine()
# Seconds a quiet check may take in these builds.
QUIET_CHECK_DEADLINE = 6
# Where the releases' packages say their APT repository is: the package suite serves it there.
APT_PORT = harness.PORT + 2
APT_URL = f"http://127.0.0.1:{APT_PORT}/tessaly"


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def make_key(folder, name):
    """An unencrypted minisign key pair; returns (public key file, secret key file)."""
    public, secret = folder / f"{name}.pub", folder / f"{name}.key"
    run(["minisign", "-G", "-W", "-p", str(public), "-s", str(secret)])
    return public, secret


def make_apt_key(folder, name):
    """An unprotected ed25519 OpenPGP signing key made by gpg in a keyring of its
    own; returns (the armoured secret key file, the binary public keyring)."""
    home = folder / f"gnupg-{name}"
    home.mkdir(mode=0o700)
    gpg = ["gpg", "--homedir", str(home), "--batch", "--quiet"]
    try:
        run([*gpg, "--passphrase", "", "--quick-gen-key", f"Tessaly {name} <{name}@example.com>", "ed25519", "sign",
             "never"])
        secret, public = folder / f"{name}.asc", folder / f"{name}.gpg"
        secret.write_text(run([*gpg, "--armor", "--export-secret-keys"]).stdout)
        public.write_bytes(subprocess.run([*gpg, "--export"], check=True, capture_output=True).stdout)
    finally:
        subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "all"], check=False)
    return secret, public


def release_build_dir():
    """One build folder beside the development build serves every release the
    suites make: a later build recompiles only what the version changes."""
    return pathlib.Path(os.environ["TESSALY_BUILD_DIR"]).parent / "e2e-update"


def build_release(work, version, public_key, secret_key, apt=()):
    """Builds one version with scripts/release, given every path relative to
    work as a user in that folder would; returns its output folder. apt, when
    given, is (repository folder, armoured signing key, URL)."""
    out = work / version
    build_dir = release_build_dir()
    # Optimised as a release is, without debug information, which would
    # double the compile and the archives; -O2 rather than the release
    # default -O3, at which GCC 12 warns falsely inside std::string and these
    # builds treat warnings as errors.
    settings = [
        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
        "-DTESSALY_WERROR=ON", "-DTESSALY_DEV=ON",
        f"-DTESSALY_DEV_UPDATE_ORIGIN=http://127.0.0.1:{UPDATE_PORT}",
        f"-DTESSALY_DEV_QUIET_CHECK_DEADLINE={QUIET_CHECK_DEADLINE}",
        "-DTESSALY_UPDATER_PUBKEY=" + base64.b64encode(public_key.read_bytes()).decode(),
    ]
    def relative(path):
        return os.path.relpath(path, work)

    apt_args = []
    if apt:
        repo, key, url = apt
        apt_args = ["--apt-repo", relative(repo), "--apt-key", relative(key), "--apt-url", url]
    run(
        [str(SOURCE / "scripts/release"), "--version", version, "--secret-key", relative(secret_key),
         "--download-url", f"http://127.0.0.1:{UPDATE_PORT}/download", "--notes", NOTES,
         "--out", relative(out), "--build-dir", relative(build_dir), *apt_args, "--", *settings],
        timeout=1200, cwd=work,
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


def check_for_updates(desktop):
    """Chooses the application menu's "Check for Updates..." from the keyboard:
    F10 opens the first menu, whose items are About, then Check for Updates."""
    main = desktop.find_window("Tessaly")
    harness.xdotool("windowfocus", "--sync", main.id)
    for key in ("F10", "Down", "Down", "Return"):
        harness.xdotool("key", "--clearmodifiers", key)
        time.sleep(0.3)


def build_shared(work):
    """Builds releases N and N+1 with a minisign key made for this run and
    publishes both into one APT repository signed by an OpenPGP key made for it,
    keeping a copy of the repository as each release left it; the suites that
    install or update the program all use these. The file "ready" comes last."""
    work.mkdir(parents=True, exist_ok=True)
    public, secret = make_key(work, "release")
    archive_key, _ = make_apt_key(work, "archive")
    make_apt_key(work, "other")
    repo = work / "apt"
    for version in (OLD, NEW):
        release = build_release(work, version, public, secret, apt=(repo, archive_key, APT_URL))
        debs = list(release.glob("tessaly_*.deb"))
        assert len(debs) == 1, debs
        shutil.copytree(repo, work / f"apt-{version}")
    (work / "ready").write_text("")


def load_shared(work):
    """What build_shared made in work."""
    return types.SimpleNamespace(
        work=work, public=work / "release.pub", secret=work / "release.key",
        archive_key=work / "archive.asc", archive_public=work / "archive.gpg",
        other_key=work / "other.asc", other_public=work / "other.gpg",
        releases={version: work / version for version in (OLD, NEW)},
        debs={version: next((work / version).glob("tessaly_*.deb")) for version in (OLD, NEW)},
        published={version: work / f"apt-{version}" for version in (OLD, NEW)},
    )


def shared_releases():
    """The releases of build_shared: those the e2e.releases test built once for
    every suite (its folder in TESSALY_E2E_RELEASES), or, for a suite run on its
    own, built now into a temporary folder. Returns them and the folder to
    remove afterwards, if any."""
    folder = os.environ.get("TESSALY_E2E_RELEASES")
    if folder and (pathlib.Path(folder) / "ready").exists():
        return load_shared(pathlib.Path(folder)), None
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessaly-releases-e2e-"))
    build_shared(work)
    return load_shared(work), work
