"""How the program recovers by itself, with the real program: a service that
is down at start and comes up later, a certificate that cannot be verified,
web processes killed under it, a second launch without a display, the X
server ending under it, Hide with the About window open, and the standard
actions on a window whose settings forbid them. The offline page is read
back through the accessibility bus."""
import http.server
import json
import os
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import xdotool

UNREACHABLE = "Tessaly can't reach the service"
IDENTITY = "Tessaly can't verify the service's identity"
CRASHED = "Tessaly's page stopped unexpectedly"


def web_processes(program):
    """The web processes of the program (it runs in a session of its own)."""
    result = subprocess.run(["pgrep", "-s", str(program.process.pid), "WebKitWebProces"],
                            capture_output=True, text=True)
    return {int(pid) for pid in result.stdout.split()}


def kill_web_processes(program, timeout=harness.TIMEOUT):
    """Kills the web processes that exist now, once there is one; returns their ids."""
    pids = harness.wait_until(lambda: web_processes(program), timeout, "a web process", interval=0.05)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


class WithAccessibility(unittest.TestCase):
    def launch(self, page="index.html", env=None, args=()):
        self.server.serve_at_root(page)
        harness.wait_for_no_instance()
        program = harness.Program(harness.accessibility_env(**(env or {})), args=args)
        self.addCleanup(program.close)
        # The accessible tree is read once the window is shown, as a user would.
        desktop = harness.Desktop()
        self.addCleanup(desktop.close)
        desktop.find_window("Tessaly")
        return program


class _NoServer:
    """Stands in for the test server until it is started."""

    def serve_at_root(self, page):
        self.page = page


class A_ServiceDownAtStart(WithAccessibility):
    def setUp(self):
        self.server = _NoServer()

    def test_the_offline_page_shows_until_the_service_answers_then_the_page_loads_with_its_link(self):
        link = "tessaly://album/42"
        program = self.launch("deep_links.html", args=(link,))
        tree = harness.Accessibility(program.process.pid)
        tree.shows_text(UNREACHABLE)
        tree.shows_text("refused the connection")
        # The service comes up 5 s after the start.
        time.sleep(5)
        server = harness.TestServer()
        self.addCleanup(server.close)
        server.serve_at_root("deep_links.html")
        answering = time.monotonic()
        # The link arrives as the page starts, before it reports its load.
        events = []
        while (report := server.next_report(("loaded", "deep-link"), timeout=10))["kind"] != "loaded":
            events.append(report)
        self.assertLess(time.monotonic() - answering, 10.0)
        self.assertEqual(report["load"], 1)
        while True:
            try:
                events.append(server.next_report("deep-link", timeout=2))
            except AssertionError:
                break
        self.assertEqual([event["url"] for event in events], [link])
        self.assertTrue(program.running())


class _QuietHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests.append(self.path)
        body = b"<!doctype html><title>served</title><p>served over TLS"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class B_UntrustedCertificate(WithAccessibility):
    def setUp(self):
        self.server = _NoServer()
        folder = tempfile.mkdtemp(prefix="tessaly-tls-")
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                       check=True, capture_output=True)
        self.https = http.server.ThreadingHTTPServer(("127.0.0.1", 3443), _QuietHandler)
        self.https.requests = []
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.https.socket = context.wrap_socket(self.https.socket, server_side=True)
        threading.Thread(target=self.https.serve_forever, daemon=True).start()
        self.addCleanup(self.https.server_close)
        self.addCleanup(self.https.shutdown)

    def test_the_identity_message_shows_and_the_page_is_never_loaded(self):
        program = self.launch(env={"TESSALY_DEV_APP_ORIGIN": "https://localhost:3443"})
        tree = harness.Accessibility(program.process.pid)
        tree.shows_text(IDENTITY)
        # Nothing retries past it: a while later the page was still never asked for.
        harness.holds_for(lambda: self.https.requests == [], 5, "the page never asked for")
        tree.shows_text(IDENTITY, timeout=2)
        self.assertTrue(program.running())


class C_Recovery(WithAccessibility):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = harness.TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.server.discard_reports()

    def test_a_killed_web_process_is_replaced_and_the_page_loads_again(self):
        program = self.launch()
        self.server.next_report("loaded")
        killed = kill_web_processes(program)
        self.server.next_report("loaded")
        self.assertTrue(program.running())
        self.assertFalse(killed & web_processes(program))

    def test_three_quick_crashes_show_the_offline_page_instead_of_looping(self):
        program = self.launch()
        self.server.next_report("loaded")
        for crash in range(3):
            kill_web_processes(program)
            # Reloaded after the first two; within seconds, well inside a minute.
            if crash < 2:
                self.server.next_report("loaded")
        # No reload loop: the page does not load again.
        with self.assertRaises(AssertionError):
            self.server.next_report("loaded", timeout=5)
        self.assertTrue(program.running())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        lines = [line for line in err.splitlines() if "stopped" in line]
        self.assertEqual(len(lines), 3, err)
        self.assertIn("showing the offline page", lines[-1])

    def test_a_second_launch_without_a_display_hands_over_its_link_and_exits_0(self):
        program = self.launch("deep_links.html")
        self.server.next_report("loaded")
        env = dict(program.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([harness.binary(), "tessaly://track/9"], env=env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.server.next_report("deep-link")["url"], "tessaly://track/9")

    def open_about(self, desktop, main):
        xdotool("windowfocus", "--sync", main.id)
        for key in ("F10", "Down", "Return"):
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.3)
        desktop.wait_until(lambda: desktop.shown_windows_with_role("about"),
                           what="the About window")
        return desktop.shown_windows_with_role("about")[0]

    def test_hide_with_about_open_then_a_second_launch_shows_about_again(self):
        program = self.launch()
        self.server.next_report("loaded")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        main = desktop.find_window("Tessaly")
        about = self.open_about(desktop, main)
        xdotool("windowfocus", "--sync", main.id)
        xdotool("key", "--clearmodifiers", "ctrl+h")
        desktop.wait_until(lambda: not desktop.is_mapped(main) and not desktop.is_mapped(about), what="Hide")
        result = subprocess.run([harness.binary()], env=program.env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        desktop.wait_until(lambda: desktop.is_mapped(main) and desktop.is_mapped(about), what="both shown again")

    def state_requests(self, desktop, window, keys):
        """The requests to minimise a window or change its state that reach the
        window system (sent to the root window) while keys are pressed in
        `window`, as (window id, request) pairs."""
        watcher = harness.display.Display()
        try:
            root = watcher.screen().root
            root.change_attributes(event_mask=harness.X.SubstructureNotifyMask)
            watcher.sync()
            change_state = watcher.intern_atom("WM_CHANGE_STATE")
            wm_state = watcher.intern_atom("_NET_WM_STATE")
            xdotool("windowfocus", "--sync", window.id)
            for key in keys:
                xdotool("key", "--clearmodifiers", key)
            time.sleep(1.0)
            seen = []
            while watcher.pending_events():
                event = watcher.next_event()
                if event.type == harness.X.ClientMessage and event.client_type in (change_state, wm_state):
                    seen.append((event.window.id, watcher.get_atom_name(event.client_type)))
            return seen
        finally:
            watcher.close()

    def test_minimise_and_full_screen_never_reach_the_window_system_for_the_about_window(self):
        program = self.launch()
        self.server.next_report("loaded")
        desktop = Desktop()
        self.addCleanup(desktop.close)
        main = desktop.find_window("Tessaly")
        about = self.open_about(desktop, main)
        # Neither for the About window nor for another one in its place.
        self.assertEqual(self.state_requests(desktop, about, ["ctrl+m", "F11"]), [])
        # The same keys in the main window do reach the window system: the watch sees them.
        seen = self.state_requests(desktop, main, ["F11", "ctrl+m"])
        self.assertIn((main.id, "_NET_WM_STATE"), seen)
        self.assertIn((main.id, "WM_CHANGE_STATE"), seen)


Desktop = harness.Desktop


class D_DisplayLoss(unittest.TestCase):
    """Needs an X server of its own, to end it under the program."""

    def test_the_end_of_the_x_server_is_a_normal_quit(self):
        xvfb = harness.XServer("1280x800x24")
        self.addCleanup(xvfb.close)
        server = harness.TestServer()
        self.addCleanup(server.close)
        harness.wait_for_no_instance()
        program = harness.Program({"DISPLAY": xvfb.display, "WAYLAND_DISPLAY": None})
        self.addCleanup(program.close)
        server.next_report("loaded")
        self.assertTrue(harness.listening_on(harness.SINGLE_INSTANCE_SOCKET))
        state_file = os.path.join(program.home, ".config", "app.tessaly.player", ".window-state.json")
        self.assertFalse(os.path.exists(state_file))

        xvfb.process.kill()
        xvfb.process.wait()
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        with open(state_file, encoding="utf-8") as file:
            self.assertIn("main", json.load(file))
        self.assertFalse(os.path.exists(harness.SINGLE_INSTANCE_SOCKET))


if __name__ == "__main__":
    unittest.main()
