"""End-to-end harness: the real program under an X display, a local test
server on 127.0.0.1:3000 that serves the test pages and collects what they
report, and a few X11 helpers to look at and act on the program's windows.

The development build always loads http://localhost:3000/, so each test picks
the page the server answers at "/" before it starts the program.
"""
import http.server
import json
import os
import pathlib
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from Xlib import X, Xatom, display, error, protocol

PAGES = pathlib.Path(__file__).resolve().parent / "pages"
PORT = 3000
TIMEOUT = 20.0
# Where the first instance listens for later launches.
SINGLE_INSTANCE_SOCKET = "/tmp/app_tessaly_player_si.sock"


def binary():
    path = os.environ.get("TESSALY_BINARY")
    if not path:
        raise RuntimeError("TESSALY_BINARY names the program under test")
    return path


class Trickle:
    """A response body sent one byte per interval, as a server that has all
    the time in the world would; records when the client gave up on it."""

    def __init__(self, length, interval=1.0):
        self.length, self.interval = length, interval
        self.started, self.ended = threading.Event(), threading.Event()
        self.started_at = self.ended_at = None
        self.bytes_sent = 0
        self._stop = threading.Event()

    def __len__(self):
        return self.length

    def send(self, stream):
        self.started_at = time.monotonic()
        self.started.set()
        try:
            while self.bytes_sent < self.length and not self._stop.is_set():
                stream.write(b" ")
                stream.flush()
                self.bytes_sent += 1
                self._stop.wait(self.interval)
        except OSError:
            # The client closed the connection.
            pass
        finally:
            self.ended_at = time.monotonic()
            self.ended.set()

    def stop(self):
        self._stop.set()


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        for prefix, folder in self.server.files.items():
            if path.startswith(prefix):
                self._send_file(folder / path[len(prefix):].lstrip("/"), folder)
                return
        for prefix, respond in self.server.routes.items():
            if path.startswith(prefix):
                # respond(path[, request headers]) -> (status, type, body[, extra headers])
                if getattr(respond, "wants_headers", False):
                    answer = respond(self.path, self.headers)
                else:
                    answer = respond(self.path)
                status, kind, body = answer[:3]
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                for name, value in (answer[3] if len(answer) > 3 else {}).items():
                    self.send_header(name, value)
                self.end_headers()
                if isinstance(body, Trickle):
                    body.send(self.wfile)
                else:
                    self.wfile.write(body)
                return
        name = self.server.root_page if path == "/" else path.lstrip("/")
        file = (PAGES / name).resolve()
        if PAGES not in file.parents or not file.is_file():
            self.send_error(404)
            return
        body = file.read_bytes()
        self.send_response(200)
        kind = "text/html" if file.suffix == ".html" else "text/javascript"
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def _send_file(self, file, folder):
        """Serves a file with byte ranges, as media elements ask for them."""
        file = file.resolve()
        if folder not in file.parents or not file.is_file():
            self.send_error(404)
            return
        data = file.read_bytes()
        kinds = {".mp3": "audio/mpeg", ".m4a": "audio/mp4", ".mp4": "audio/mp4", ".webm": "audio/webm",
                 ".opus": "audio/ogg", ".ogg": "audio/ogg", ".flac": "audio/flac", ".wav": "audio/wav"}
        start, end = 0, len(data) - 1
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[len("bytes="):].split(",")[0].partition("-")
            if first:
                start = int(first)
                end = min(int(last), end) if last else end
            elif last:
                start = max(0, len(data) - int(last))
            if start > end:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{len(data)}")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{end}/{len(data)}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", kinds.get(file.suffix, "application/octet-stream"))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        try:
            self.wfile.write(data[start:end + 1])
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/report":
            self.server.reports.put(json.loads(body or b"null"))
        self.send_response(204)
        self.end_headers()


class TestServer:
    """Serves tests/e2e/pages and collects the JSON that pages POST to /report,
    on PORT (the app's origin) and on PORT + 1 (another origin)."""

    def __init__(self):
        self._reports = queue.Queue()
        self._servers = []
        for port in (PORT, PORT + 1):
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), _Handler)
            server.daemon_threads = True
            server.root_page = "index.html"
            server.reports = self._reports
            server.routes = {}
            server.files = {}
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self._servers.append(server)
        self._server = self._servers[0]

    def serve_at_root(self, page):
        self._server.root_page = page

    def answer(self, prefix, respond):
        """Answers GET requests whose path starts with prefix, on both ports,
        with respond(path) -> (status, content type, body bytes)."""
        for server in self._servers:
            server.routes[prefix] = respond

    def answer_with_headers(self, prefix, respond):
        """Like answer, but respond(path, request headers) may also return a
        dict of response headers as a fourth item."""
        respond.wants_headers = True
        self.answer(prefix, respond)

    def serve_files(self, prefix, folder):
        """Serves the files of folder below prefix, with byte ranges."""
        for server in self._servers:
            server.files[prefix] = pathlib.Path(folder).resolve()

    def next_report(self, kind, timeout=TIMEOUT):
        """The next report whose "kind" is kind (or one of the kinds given as
        a tuple); others are skipped."""
        kinds = kind if isinstance(kind, tuple) else (kind,)
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"no {kind!r} report within {timeout} s")
            try:
                report = self._reports.get(timeout=remaining)
            except queue.Empty:
                continue
            if isinstance(report, dict) and report.get("kind") in kinds:
                return report

    def discard_reports(self):
        """Forgets reports not read yet, such as late ones from an earlier test's program."""
        while True:
            try:
                self._reports.get_nowait()
            except queue.Empty:
                return

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()


def listening_on(path):
    """Whether a process listens on the Unix socket at path."""
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            # Flags 00010000: the socket accepts connections.
            if len(fields) >= 8 and fields[7] == path and int(fields[3], 16) & 0x10000:
                return True
    return False


def wait_for_no_instance(timeout=10):
    """Waits until no program listens on the single-instance socket: one left
    running would take every later launch over and the test would see its
    page instead."""
    deadline = time.monotonic() + timeout
    while listening_on(SINGLE_INSTANCE_SOCKET):
        if time.monotonic() > deadline:
            raise AssertionError(f"an instance still listens on {SINGLE_INSTANCE_SOCKET}; end it first")
        time.sleep(0.1)


class Program:
    """The program under test, in a home directory of its own."""

    def __init__(self, env=None, url_handler=False, args=(), executable=None, home=None):
        # A home given by the test outlives the program, for a second start.
        self.keep_home = home is not None
        self.home = home or tempfile.mkdtemp(prefix="tessaly-e2e-")
        self.url_log = os.path.join(self.home, "opened-urls")
        if url_handler:
            self._install_url_handler()
        base = dict(os.environ)
        base.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
        )
        if env:
            for key, value in env.items():
                if value is None:
                    base.pop(key, None)
                else:
                    base[key] = value
        self.env = base
        self.process = subprocess.Popen(
            [executable or binary(), *args], env=base, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
        )

    def _install_url_handler(self):
        """Makes a recorder the desktop's default handler for web, mail and
        phone links, so that what the program opens can be read back."""
        recorder = os.path.join(self.home, "record-url")
        with open(recorder, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.url_log}'\n")
        os.chmod(recorder, 0o755)
        applications = os.path.join(self.home, ".local/share/applications")
        os.makedirs(applications)
        schemes = ("http", "https", "mailto", "tel")
        with open(os.path.join(applications, "tessaly-test-browser.desktop"), "w") as entry:
            entry.write(
                "[Desktop Entry]\nType=Application\nName=Test browser\n"
                f"Exec={recorder} %u\n"
                "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n"
            )
        config = os.path.join(self.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\n")
            for scheme in schemes:
                defaults.write(f"x-scheme-handler/{scheme}=tessaly-test-browser.desktop\n")

    def opened_urls(self, at_least=1, timeout=10):
        """What the program handed to the default handler, in order."""
        deadline = time.monotonic() + timeout
        while True:
            lines = []
            if os.path.exists(self.url_log):
                with open(self.url_log) as log:
                    lines = log.read().splitlines()
            if len(lines) >= at_least or time.monotonic() > deadline:
                return lines
            time.sleep(0.1)

    def running(self):
        return self.process.poll() is None

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=TIMEOUT):
        """Waits for the end; returns (status, stderr text)."""
        _, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, err.decode("utf-8", "replace")

    def close(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        # Take the web processes down with the program if it left any behind.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        if not self.keep_home:
            shutil.rmtree(self.home, ignore_errors=True)


class Desktop:
    """The X display the program shows its windows on."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.utf8 = self.display.intern_atom("UTF8_STRING")
        self.net_wm_name = self.display.intern_atom("_NET_WM_NAME")

    def title(self, window):
        try:
            name = window.get_full_property(self.net_wm_name, self.utf8)
            if name:
                return name.value.decode("utf-8")
            name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
            return name.value.decode("latin-1") if name else None
        except error.XError:
            return None

    def find_window(self, title, timeout=TIMEOUT):
        """The shown top-level window with this exact title. (GTK also titles
        its hidden group-leader window with the application name.)"""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.root.query_tree().children:
                if self.title(window) == title and self.is_mapped(window):
                    return window
            time.sleep(0.1)
        raise AssertionError(f"no window titled {title!r}")

    def shown_windows_with_role(self, role):
        """The shown top-level windows whose X window role is `role` (the
        program gives each window its label as role)."""
        atom = self.display.intern_atom("WM_WINDOW_ROLE")
        found = []
        for window in self.root.query_tree().children:
            try:
                value = window.get_full_property(atom, X.AnyPropertyType)
            except error.XError:
                continue
            if value and value.value.decode() == role and self.is_mapped(window):
                found.append(window)
        return found

    def is_mapped(self, window):
        return window.get_attributes().map_state != X.IsUnmapped

    def request_close(self, window):
        """Asks the window to close, as the close button of a window manager does."""
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    def wait_until(self, condition, timeout=TIMEOUT, what="condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def close(self):
        self.display.close()


MPRIS_BUS_NAME = "org.mpris.MediaPlayer2.tessaly"


class SessionBus:
    """A session bus of the test's own. Closing it also ends what it started
    on demand, such as the accessibility bus."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True,
        )
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def run(self, *command, check=True):
        environment = dict(os.environ, **self.env())
        done = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=10)
        if check and done.returncode != 0:
            raise AssertionError(f"{command} failed: {done.stderr}")
        return done.stdout.strip()

    def playerctl(self, *args, check=True):
        return self.run("playerctl", "-p", "tessaly", *args, check=check)

    def call(self, interface, method):
        return self.run(
            "dbus-send", "--session", f"--dest={MPRIS_BUS_NAME}", "--type=method_call", "--print-reply",
            "/org/mpris/MediaPlayer2", f"{interface}.{method}",
        )

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)
        self.process.stdout.close()


class SoundServer:
    """A private PulseAudio server that plays into a null sink, found by the
    program as on a desktop: through XDG_RUNTIME_DIR and PULSE_SERVER."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="tessaly-e2e-pulse-")
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "pulse", "native")
        os.makedirs(os.path.dirname(self.socket), mode=0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        environment.pop("PULSE_SERVER", None)
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-n",
             "--use-pid-file=no", "--system=no", "--log-target=stderr", "--log-level=error",
             "--load=module-null-sink sink_name=tessaly_test",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        )
        deadline = time.monotonic() + TIMEOUT
        while not listening_on(self.socket):
            if self.process.poll() is not None:
                raise RuntimeError("pulseaudio did not start: " + self.process.stderr.read().decode("utf-8", "replace"))
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("pulseaudio did not open its socket")
            time.sleep(0.05)

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "PULSE_SERVER": f"unix:{self.socket}"}

    def streams(self):
        """The programs playing into the server now, by their application names."""
        done = subprocess.run(["pactl", "list", "sink-inputs"], env=dict(os.environ, **self.env()),
                              capture_output=True, text=True, timeout=10)
        names = []
        for line in done.stdout.splitlines():
            line = line.strip()
            if line.startswith("application.process.binary = "):
                names.append(line.split("=", 1)[1].strip().strip('"'))
        return names

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


AUDIO_SOURCE = ["-f", "lavfi", "-i", "sine=frequency=440:duration=4:sample_rate=48000"]
# Every format a music service streams, made by ffmpeg: file name -> encoder arguments.
AUDIO_FILES = {
    "tone.mp3": ["-c:a", "libmp3lame"],
    "tone.m4a": ["-c:a", "aac"],
    "tone.webm": ["-c:a", "libopus"],
    "tone.opus": ["-c:a", "libopus", "-f", "ogg"],
    "tone.ogg": ["-c:a", "libvorbis"],
    "tone.flac": ["-c:a", "flac"],
    "tone.wav": ["-c:a", "pcm_s16le"],
    # What Media Source Extensions take: fragmented MP4 and WebM.
    "fragmented.mp4": ["-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof"],
    "stream.webm": ["-c:a", "libopus", "-f", "webm"],
}


def make_audio(folder):
    """Writes AUDIO_FILES into folder: four seconds of a tone each."""
    for name, encoder in AUDIO_FILES.items():
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *AUDIO_SOURCE, *encoder,
                        os.path.join(folder, name)], check=True, timeout=60)


class ProgramTestCase(unittest.TestCase):
    """Starts the test server for the class and a program per test on `page`."""

    page = "index.html"

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def start(self, page=None, env=None, url_handler=False, args=(), executable=None, home=None):
        self.server.serve_at_root(page or self.page)
        wait_for_no_instance()
        program = Program(env, url_handler, args, executable, home)
        self.addCleanup(program.close)
        return program

    def wait_for(self, read, expected, what, timeout=TIMEOUT):
        """Polls `read` until it returns `expected`; fails naming `what` and the
        last value seen."""
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = read()
            if seen == expected:
                return
            time.sleep(0.1)
        self.fail(f"{what}: expected {expected!r}, last saw {seen!r}")

    def desktop(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        return desktop


class AudioTestCase(ProgramTestCase):
    """A ProgramTestCase whose server also serves AUDIO_FILES under /audio/ and
    whose programs can play to a private sound server (env=self.sound.env())."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio = tempfile.mkdtemp(prefix="tessaly-e2e-audio-")
        make_audio(cls.audio)
        cls.server.serve_files("/audio/", cls.audio)
        cls.sound = SoundServer()

    @classmethod
    def tearDownClass(cls):
        cls.sound.close()
        shutil.rmtree(cls.audio, ignore_errors=True)
        super().tearDownClass()
