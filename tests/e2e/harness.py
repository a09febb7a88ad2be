"""End-to-end harness: the real program under an X display, a local test
server on 127.0.0.1:3000 that serves the test pages and collects what they
report, and a few X11 helpers to look at and act on the program's windows.

The development build always loads http://localhost:3000/, so each test picks
the page the server answers at "/" before it starts the program.

Each suite runs in a desktop of its own (run-suite: its own HOME,
XDG_RUNTIME_DIR and X display). Everything a program writes is kept, and a
test fails when a program it started reports a toolkit critical or a sanitizer
finding, even when the test's own checks passed.
"""
import atexit
import http.server
import json
import os
import pathlib
import queue
import re
import shlex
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


def wait_until(condition, timeout=TIMEOUT, what="condition", interval=0.1):
    """Polls condition until it returns something true and returns that; fails
    naming `what` when the time is up. The one polling loop of the suites."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def holds_for(condition, duration, what="condition", interval=0.1):
    """Checks that condition stays true for `duration` seconds, failing at the
    first moment it does not: how a suite shows that something does not happen."""
    deadline = time.monotonic() + duration
    while True:
        if not condition():
            raise AssertionError(f"no longer true: {what}")
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)


# What a program may print that marks a fault even when a test's own checks pass.
FAULT_MARKERS = re.compile(
    r"CRITICAL|AddressSanitizer|LeakSanitizer|runtime error:|ThreadSanitizer|terminate called")
# Lines with a fault marker that come from libraries we do not own, as
# (pattern, why it is not ours to fix). Keep every entry as narrow as it can be.
KNOWN_THIRD_PARTY_FAULTS = []


def faults_in(text):
    """The lines of a program's output that report a fault no known entry explains."""
    return [
        line for line in text.splitlines()
        if FAULT_MARKERS.search(line) and not any(re.search(pattern, line) for pattern, _ in KNOWN_THIRD_PARTY_FAULTS)
    ]


def assert_no_faults(text, who="the program"):
    faults = faults_in(text)
    if faults:
        raise AssertionError(f"{who} reported faults:\n" + "\n".join(faults))


class OutputReader:
    """Reads a stream to its end on a thread of its own, so that a program that
    writes much never blocks on a full pipe, and keeps all it read."""

    def __init__(self, stream):
        self._stream = stream
        self._chunks = []
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        with self._stream:
            for chunk in iter(lambda: self._stream.read1(65536), b""):
                self._chunks.append(chunk)

    def text(self, wait=0.0):
        """What was read so far; waits up to `wait` seconds for the end of the
        stream (web processes that outlive the program keep it open a while)."""
        self._thread.join(wait)
        return b"".join(self._chunks).decode("utf-8", "replace")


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


def stop(process):
    """Ends a helper the harness started: asked first, killed after 10 s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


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
    wait_until(lambda: not listening_on(SINGLE_INSTANCE_SOCKET), timeout,
               f"no instance listening on {SINGLE_INSTANCE_SOCKET} (end the one left running first)")


def remove_leftover_socket():
    """Removes what an earlier run may have left at the single-instance socket's
    path, unless a program still listens there."""
    wait_for_no_instance()
    try:
        os.unlink(SINGLE_INSTANCE_SOCKET)
    except FileNotFoundError:
        pass


def deep_link_events(server, quiet=1.5):
    """The deep-link events the page reports until none comes for `quiet` seconds."""
    events = []
    while True:
        try:
            events.append(server.next_report("deep-link", timeout=quiet))
        except AssertionError:
            return events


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
        self.stdout = OutputReader(self.process.stdout)
        self.stderr = OutputReader(self.process.stderr)
        self._closed = False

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
        def read():
            if not os.path.exists(self.url_log):
                return []
            with open(self.url_log) as log:
                return log.read().splitlines()

        try:
            wait_until(lambda: len(read()) >= at_least, timeout, f"{at_least} opened URLs")
        except AssertionError:
            pass
        return read()

    def running(self):
        return self.process.poll() is None

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=TIMEOUT):
        """Waits for the end; returns (status, stderr text). A program that
        does not end fails the test with what it wrote and where each of its
        threads is."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s; it wrote:\n{self.stderr.text()}"
                                 f"\n{self.threads()}") from None
        return self.process.returncode, self.stderr.text(wait=5)

    def threads(self):
        """Where each thread of the running program is, when gdb is there to tell."""
        if not shutil.which("gdb"):
            return "(no gdb to show its threads)"
        done = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-nx", "-ex", "thread apply all bt 12"],
                              capture_output=True, text=True, timeout=60)
        return done.stdout

    def close(self):
        """Ends the program and its web processes, then fails when anything it
        wrote reports a fault."""
        if self._closed:
            return
        self._closed = True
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
        output = self.stdout.text(wait=5) + self.stderr.text(wait=5)
        if not self.keep_home:
            shutil.rmtree(self.home, ignore_errors=True)
        assert_no_faults(output)


class XServer:
    """An Xvfb of its own on a display number it picked itself (-displayfd), so
    never one that another program on the machine uses."""

    def __init__(self, screen="1920x1080x24"):
        read, write = os.pipe()
        # -noreset: by default Xvfb resets when its last client leaves, and a
        # test that connects just then (after one program ended, before the
        # next starts) has its connection reset.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
        )
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def close(self):
        stop(self.process)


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
        def shown():
            for window in self.root.query_tree().children:
                if self.title(window) == title and self.is_mapped(window):
                    return window
            return None

        return wait_until(shown, timeout, f"a window titled {title!r}")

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
        # A window the program destroys while it is looked at is not shown.
        try:
            return window.get_attributes().map_state != X.IsUnmapped
        except error.XError:
            return False

    def request_close(self, window):
        """Asks the window to close, as the close button of a window manager does."""
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    def wait_until(self, condition, timeout=TIMEOUT, what="condition"):
        return wait_until(condition, timeout, what)

    def close(self):
        self.display.close()


MPRIS_BUS_NAME = "org.mpris.MediaPlayer2.tessaly"


# A session bus that activates only what the suite puts in its own service
# folder: the machine's installed services (a real desktop portal, dunst, ...)
# never answer on it unasked.
SEALED_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A session bus of the test's own, sealed from the machine: it starts on
    demand only the services given here or later with provide() (bus name ->
    command line, run in the bus's environment plus `env`). Closing it also
    ends what it started on demand, such as the accessibility bus."""

    def __init__(self, services=None, env=None):
        self.folder = tempfile.mkdtemp(prefix="tessaly-e2e-bus-")
        self.services = os.path.join(self.folder, "services")
        os.mkdir(self.services)
        config = os.path.join(self.folder, "session.conf")
        with open(config, "w") as file:
            file.write(SEALED_BUS_CONFIG.format(services=self.services))
        self._write_services(services or {})
        self.process = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            env=dict(os.environ, **(env or {})),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True,
        )
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise RuntimeError("dbus-daemon did not start")

    def _write_services(self, services):
        for name, command in services.items():
            with open(os.path.join(self.services, name + ".service"), "w") as file:
                file.write(f"[D-BUS Service]\nName={name}\nExec={shlex.join(command)}\n")

    def provide(self, services):
        """Makes more services startable on demand (bus name -> command line)."""
        self._write_services(services)
        self.call_bus("ReloadConfig")

    def start_service(self, name):
        """Starts a service the suite provides and waits until it owns its name."""
        self.call_bus("StartServiceByName", f"string:{name}", "uint32:0")

    def activatable(self):
        """The names the bus would start on demand."""
        reply = self.call_bus("ListActivatableNames")
        return sorted(set(re.findall(r'string "([^"]+)"', reply)) - {"org.freedesktop.DBus"})

    def has_owner(self, name):
        return self.call_bus("NameHasOwner", f"string:{name}").split()[-1] == "true"

    def call_bus(self, method, *args):
        return self.run("dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call",
                        "--print-reply", "/org/freedesktop/DBus", f"org.freedesktop.DBus.{method}", *args)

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
        shutil.rmtree(self.folder, ignore_errors=True)


def xdotool(*args):
    """Runs xdotool on the suite's display; returns what it printed."""
    done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=10)
    if done.returncode != 0:
        raise AssertionError(f"xdotool {args} failed: {done.stderr}")
    return done.stdout.strip()


def click(window, x, y):
    """A real pointer click at (x, y) inside the X window."""
    xdotool("mousemove", "--window", window.id, x, y)
    xdotool("click", "1")


class WindowManager:
    """A real window manager (openbox) on the suite's display, for what only
    one decides: minimising, restoring, which window is active. Windows are
    read as a task list reads them, through the EWMH and ICCCM properties."""

    # WM_STATE's states (ICCCM 4.1.3.1).
    NORMAL, ICONIC = 1, 3

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self._atom = self.display.intern_atom
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        try:
            wait_until(self._managing, what="openbox to manage the display")
        except AssertionError:
            self.close()
            raise

    def _managing(self):
        if self.process.poll() is not None:
            raise RuntimeError("openbox did not start: " + self.process.stderr.read().decode("utf-8", "replace"))
        return self._root_windows("_NET_SUPPORTING_WM_CHECK")

    def _root_windows(self, name):
        value = self.root.get_full_property(self._atom(name), Xatom.WINDOW)
        return list(value.value) if value else []

    def clients(self):
        """The managed top-level windows, as X window ids."""
        return self._root_windows("_NET_CLIENT_LIST")

    def client_with_role(self, role):
        """The managed window whose X window role is `role` (the program gives
        each window its label as role)."""
        def found():
            for client in self.clients():
                value = self._window(client).get_full_property(self._atom("WM_WINDOW_ROLE"), X.AnyPropertyType)
                if value and value.value.decode() == role:
                    return client
            return None

        return wait_until(found, what=f"a managed window with role {role!r}")

    def _window(self, client):
        return self.display.create_resource_object("window", client)

    def state(self, client):
        """WM_STATE of the window: NORMAL, ICONIC, or None when withdrawn."""
        try:
            value = self._window(client).get_full_property(self._atom("WM_STATE"), X.AnyPropertyType)
        except error.XError:
            return None
        return value.value[0] if value else None

    def active(self):
        """The window the window manager made active, if any."""
        windows = self._root_windows("_NET_ACTIVE_WINDOW")
        return windows[0] if windows else None

    def minimize(self, client):
        """Asks for the window to be minimised, as its title bar's button does
        (the ICCCM WM_CHANGE_STATE message)."""
        event = protocol.event.ClientMessage(window=self._window(client), client_type=self._atom("WM_CHANGE_STATE"),
                                             data=(32, [self.ICONIC, 0, 0, 0, 0]))
        self.root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.display.flush()
        wait_until(lambda: self.state(client) == self.ICONIC, what="the window to be minimised")

    def close(self):
        stop(self.process)
        self.process.stderr.close()
        self.display.close()


class NotificationDaemon:
    """A real notification service (dunst) on a test's session bus and the
    suite's display, read back as a user would see it: the bubbles it draws
    and, once closed, what its history holds."""

    def __init__(self, bus):
        self.bus = bus
        self.folder = tempfile.mkdtemp(prefix="tessaly-e2e-dunst-")
        config = os.path.join(self.folder, "dunstrc")
        with open(config, "w") as file:
            # Pictures at their own size, so that their pixels can be found on screen.
            file.write("[global]\n    min_icon_size = 128\n    max_icon_size = 128\n    timeout = 0\n")
        environment = dict(os.environ, HOME=self.folder, **bus.env())
        self.process = subprocess.Popen(["dunst", "-config", config], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.display = display.Display()
        try:
            wait_until(self._answers, what="dunst to own the notification service")
        except AssertionError:
            self.close()
            raise

    def _answers(self):
        if self.process.poll() is not None:
            raise RuntimeError("dunst did not start: " + self.process.stderr.read().decode("utf-8", "replace"))
        return self.bus.run("dunstctl", "count", "displayed", check=False) != ""

    def displayed(self):
        return int(self.bus.run("dunstctl", "count", "displayed"))

    def history(self):
        """What dunst keeps of the closed notifications, newest first, as
        dicts of plain values."""
        entries = json.loads(self.bus.run("dunstctl", "history"))["data"][0]
        return [{key: value["data"] for key, value in entry.items()} for entry in entries]

    def close_all(self):
        self.bus.run("dunstctl", "close-all")
        wait_until(lambda: self.displayed() == 0, what="dunst to close its notifications")

    def pixels(self):
        """The colours (r, g, b) dunst has drawn in its shown windows."""
        colours = []
        for window in self.display.screen().root.query_tree().children:
            try:
                if window.get_wm_class() != ("Dunst", "Dunst") or window.get_attributes().map_state == X.IsUnmapped:
                    continue
                geometry = window.get_geometry()
                data = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF).data
            except error.XError:
                continue
            # 32 bits a pixel, blue first.
            colours += [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data) - 3, 4)]
        return colours

    def close(self):
        stop(self.process)
        self.process.stderr.close()
        self.display.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# What a program needs in its environment to offer its accessible tree (GTK
# leaves it out when these say so), besides the accessibility bus's address.
ACCESSIBILITY_ENV = {"NO_AT_BRIDGE": None, "GTK_A11Y": None}
_accessibility_bus = []


def accessibility_bus():
    """The private session bus that carries this suite's accessibility bus,
    started on first use and kept until the suite ends: the accessibility
    library of this process stays bound to the first bus it reads from, so
    every program of the suite must offer its tree on the same one."""
    if not _accessibility_bus:
        bus = SessionBus({"org.a11y.Bus": ["/usr/libexec/at-spi-bus-launcher"]})
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        atexit.register(bus.close)
        _accessibility_bus.append(bus)
    return _accessibility_bus[0]


def accessibility_env(**more):
    """The environment of a program whose accessible tree the suite reads."""
    return dict(ACCESSIBILITY_ENV, DBUS_SESSION_BUS_ADDRESS=accessibility_bus().address, **more)


class Accessibility:
    """The programs' accessible trees, read as a screen reader reads them; with
    a pid, the tree of that program only."""

    def __init__(self, pid=None):
        accessibility_bus()
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        Atspi.init()
        self.Atspi = Atspi
        self.pid = pid

    def applications(self):
        desktop = self.Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            try:
                app = desktop.get_child_at_index(index)
                if app is not None and (self.pid is None or app.get_process_id() == self.pid):
                    yield app
            except Exception:
                continue

    def application(self):
        return next(self.applications(), None)

    def walk(self, node, depth=0):
        """The node and every node below it (a tree changing while it is
        walked loses only the nodes that went away)."""
        if node is None or depth > 40:
            return
        yield node
        try:
            count = node.get_child_count()
        except Exception:
            return
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except Exception:
                continue
            yield from self.walk(child, depth + 1)

    @staticmethod
    def text(node):
        try:
            iface = node.get_text_iface()
            if iface is not None:
                return iface.get_text(0, iface.get_character_count())
        except Exception:
            pass
        return ""

    def find(self, predicate, timeout=TIMEOUT, what="node"):
        """The first node of the programs' trees for which predicate holds."""
        def found():
            for app in self.applications():
                for node in self.walk(app):
                    try:
                        if predicate(node):
                            return node
                    except Exception:
                        continue
            return None

        return wait_until(found, timeout, f"an accessible {what}", interval=0.2)

    def shows_text(self, text, timeout=TIMEOUT):
        """Waits until some node holds text, in its content or its name."""
        return self.find(lambda node: text in self.text(node) or text in (node.get_name() or ""), timeout, repr(text))

    def dialog(self, showing, timeout=TIMEOUT):
        """The open dialog with a label or a button that reads `showing`.
        (Its accessible name is its kind, not its title; the title is read
        from the window system.)"""
        Role = self.Atspi.Role

        def open_dialog():
            for app in self.applications():
                for index in range(app.get_child_count()):
                    window = app.get_child_at_index(index)
                    if window is not None and window.get_role() in (Role.ALERT, Role.DIALOG):
                        if showing in self.texts(window) or showing in self.buttons(window):
                            return window
            return None

        return wait_until(open_dialog, timeout, f"a dialog showing {showing!r}", interval=0.2)

    def texts(self, window):
        return [node.get_name() for node in self.walk(window) if node.get_role() == self.Atspi.Role.LABEL]

    def buttons(self, window):
        return {node.get_name(): node for node in self.walk(window) if node.get_role() == self.Atspi.Role.PUSH_BUTTON}

    def press(self, button):
        action = button.get_action_iface()
        for index in range(action.get_n_actions()):
            if action.get_action_name(index) == "click":
                action.do_action(index)
                return
        raise AssertionError("the button cannot be clicked")


class SoundServer:
    """A private PulseAudio server that plays into a null sink named
    sink_name, found by the program as on a desktop: through XDG_RUNTIME_DIR
    and PULSE_SERVER."""

    def __init__(self, sink_name="tessaly_test"):
        self.runtime = tempfile.mkdtemp(prefix="tessaly-e2e-pulse-")
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "pulse", "native")
        os.makedirs(os.path.dirname(self.socket), mode=0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        environment.pop("PULSE_SERVER", None)
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-n",
             "--use-pid-file=no", "--system=no", "--log-target=stderr", "--log-level=error",
             f"--load=module-null-sink sink_name={sink_name}",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        )
        def listening():
            if self.process.poll() is not None:
                raise RuntimeError("pulseaudio did not start: " + self.process.stderr.read().decode("utf-8", "replace"))
            return listening_on(self.socket)

        try:
            wait_until(listening, what="pulseaudio to open its socket", interval=0.05)
        except AssertionError:
            self.close()
            raise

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
        stop(self.process)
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
        # A page of the program before may have sent one more report as it went.
        self.server.discard_reports()
        program = Program(env, url_handler, args, executable, home)
        self.addCleanup(program.close)
        return program

    def wait_for(self, read, expected, what, timeout=TIMEOUT):
        """Polls `read` until it returns `expected`; fails naming `what` and the
        last value seen."""
        seen = []

        def matches():
            seen[:] = [read()]
            return seen[0] == expected

        try:
            wait_until(matches, timeout, what)
        except AssertionError:
            self.fail(f"{what}: expected {expected!r}, last saw {seen[0]!r}")

    def desktop(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        return desktop


class MediaControlsTestCase(ProgramTestCase):
    """A ProgramTestCase for pages that play the scene the test names at
    /scene, with a private session bus per test (self.bus) on which the
    program offers its media controls, read back with playerctl. Listed
    before AudioTestCase, it serves pages that play sound too."""

    # What /scene answers until the test plays another.
    first_scene = "none"

    def setUp(self):
        self.server.discard_reports()
        self.scene = self.first_scene
        self.server.answer("/scene", lambda path: (200, "text/plain", self.scene.encode()))
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)

    def play(self, scene):
        """Names the scene; the page's next scene report must be of it."""
        self.scene = scene
        self.assertEqual(self.server.next_report("scene")["scene"], scene)

    def metadata(self, key):
        """What the desktop shows for key; empty when the player has none."""
        return self.bus.playerctl("metadata", key, check=False)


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
