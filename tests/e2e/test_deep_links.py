"""Deep links and the single-instance guard, with the real program: a launch
link, a second launch, a raw client of the socket, and what the guard does
with a socket path that is not its own."""
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import harness

SOCKET = harness.SINGLE_INSTANCE_SOCKET
NOBODY = "nobody"


def send_raw(message, path=SOCKET):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(path)
        client.sendall(message)


def as_nobody_available():
    return os.geteuid() == 0 and subprocess.run(["runuser", "-u", NOBODY, "--", "true"]).returncode == 0


class DeepLinks(harness.ProgramTestCase):
    page = "deep_links.html"

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)

    def start_first(self, **kwargs):
        program = self.start(**kwargs)
        self.server.next_report("loaded")
        return program

    def launch_again(self, program, *args):
        """A second launch with the first one's environment; returns its
        status and how long it ran."""
        started = time.monotonic()
        result = subprocess.run([harness.binary(), *args], env=program.env, capture_output=True, timeout=20)
        return result.returncode, time.monotonic() - started, result.stderr.decode("utf-8", "replace")

    def deep_links(self, quiet=1.5):
        return harness.deep_link_events(self.server, quiet)

    def test_a_second_launch_exits_at_once_and_hands_over_only_its_first_argument(self):
        program = self.start_first()
        link = 'tessaly://track/1?q="quoted"&p=C:\\dir\nnext line'
        status, seconds, err = self.launch_again(program, link, "tessaly://second-argument")
        self.assertEqual(status, 0, err)
        self.assertLess(seconds, 1.0)
        events = self.deep_links()
        self.assertEqual([e["url"] for e in events], [link])
        self.assertEqual(events[0]["keys"], ["url"])
        self.assertTrue(program.running())

    def test_a_second_launch_without_a_link_brings_back_the_hidden_window_and_sends_nothing(self):
        program = self.start_first()
        desktop = self.desktop()
        window = desktop.find_window("Tessaly")
        desktop.request_close(window)
        desktop.wait_until(lambda: not desktop.is_mapped(window), what="the main window to hide")
        status, _, err = self.launch_again(program)
        self.assertEqual(status, 0, err)
        desktop.wait_until(lambda: desktop.is_mapped(window), what="the main window to come back")
        self.assertEqual(self.deep_links(), [])

    def test_a_raw_client_speaks_the_protocol_and_bad_clients_do_not_stop_the_listener(self):
        program = self.start_first()
        send_raw(b"/somewhere\0\0/usr/bin/tessaly\0tessaly://raw/\xc3\xbc\0ignored")
        self.assertEqual([e["url"] for e in self.deep_links()], ["tessaly://raw/ü"])

        stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stalled.connect(SOCKET)
        self.addCleanup(stalled.close)
        stalled.sendall(b"/\0\0")
        send_raw(b"no separator at all")
        send_raw(b"/\0\0tessaly\0tessaly://\xff-not-utf-8")
        send_raw(b"")
        try:
            send_raw(b"/\0\0tessaly\0" + b"x" * (2 * 1024 * 1024))
        except (BrokenPipeError, ConnectionResetError):
            pass  # The listener drops a message above its bound without reading on.
        send_raw(b"/\0\0tessaly\0tessaly://after-the-bad-ones")
        # The stalled client holds the queue for the read time-out only.
        self.assertEqual([e["url"] for e in self.deep_links(quiet=5)], ["tessaly://after-the-bad-ones"])
        self.assertTrue(program.running())

    def test_a_socket_left_by_a_killed_instance_is_taken_over(self):
        killed = self.start_first()
        os.killpg(killed.process.pid, signal.SIGKILL)
        killed.process.wait()
        self.assertTrue(stat.S_ISSOCK(os.lstat(SOCKET).st_mode), "the killed instance leaves its socket")
        self.assertFalse(harness.listening_on(SOCKET))

        program = self.start_first()
        self.assertTrue(harness.listening_on(SOCKET))
        status, _, err = self.launch_again(program, "tessaly://to-the-new-instance")
        self.assertEqual(status, 0, err)
        self.assertEqual([e["url"] for e in self.deep_links()], ["tessaly://to-the-new-instance"])

    def test_a_launch_link_reaches_the_first_load_once_and_never_a_reload(self):
        self.start(page="deep_links_reload.html", args=["tessaly://album/7", "tessaly://other"])
        loads, events = [], []
        while len(loads) < 2:
            report = self.server.next_report(("loaded", "deep-link"))
            (loads if report["kind"] == "loaded" else events).append(report)
        events += self.deep_links()
        self.assertEqual([r["load"] for r in loads], [1, 2])
        self.assertEqual([(e["url"], e["load"]) for e in events], [("tessaly://album/7", 1)])

    def test_arguments_are_never_read_as_toolkit_options(self):
        # Were they handed to GTK, the display option would make start-up fail.
        self.start(args=["--display=:987", "--gtk-module=/nonexistent/module.so", "--g-fatal-warnings"])
        self.assertEqual(self.server.next_report("loaded")["load"], 1)

    def test_the_socket_is_its_owners_only_and_gone_after_sigterm(self):
        program = self.start_first()
        info = os.lstat(SOCKET)
        self.assertTrue(stat.S_ISSOCK(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
        self.assertEqual(info.st_uid, os.geteuid())
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertFalse(os.path.lexists(SOCKET))


class ForeignSocketPath(harness.ProgramTestCase):
    """What is at the socket path and is not this user's socket neither takes
    the launch nor stops the program from starting on its own."""

    page = "deep_links.html"

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)

    def start_directly(self, *args):
        # Started directly: something may listen at the path on purpose.
        self.server.serve_at_root(self.page)
        program = harness.Program(args=args)
        self.addCleanup(program.close)
        self.server.next_report("loaded")
        return program

    def test_a_regular_file_is_left_alone(self):
        with open(SOCKET, "w") as file:
            file.write("not a socket")
        program = self.start_directly("tessaly://x")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait()[0], 0)
        with open(SOCKET) as file:
            self.assertEqual(file.read(), "not a socket")

    def test_a_symbolic_link_is_not_followed(self):
        directory = tempfile.mkdtemp(prefix="tessaly-e2e-link-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        target = os.path.join(directory, "target.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(target)
        listener.listen(8)
        listener.settimeout(0.5)
        os.symlink(target, SOCKET)

        program = self.start_directly("tessaly://must-not-pass-the-link")
        with self.assertRaises(socket.timeout):
            listener.accept()
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait()[0], 0)
        self.assertTrue(os.path.islink(SOCKET))
        self.assertEqual(os.readlink(SOCKET), target)

    @unittest.skipUnless(as_nobody_available(), "needs root and runuser to act as another user")
    def test_another_users_socket_gets_nothing_and_stays(self):
        log = tempfile.NamedTemporaryFile(prefix="tessaly-e2e-nobody-", delete=False)
        log.close()
        os.chmod(log.name, 0o666)
        self.addCleanup(os.unlink, log.name)
        # Another user's instance: it writes down every connection it gets.
        code = (
            "import os, socket, sys\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
            f"s.bind({SOCKET!r}); os.chmod({SOCKET!r}, 0o777); s.listen(8)\n"
            "print('ready', flush=True)\n"
            "while True:\n"
            "    c, _ = s.accept()\n"
            f"    open({log.name!r}, 'a').write('connection\\n')\n"
        )
        foreign = subprocess.Popen(["runuser", "-u", NOBODY, "--", sys.executable, "-c", code],
                                   stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(foreign.wait)
        self.addCleanup(foreign.stdout.close)
        self.addCleanup(os.killpg, foreign.pid, signal.SIGKILL)
        self.assertEqual(foreign.stdout.readline().strip(), b"ready")
        owner = os.lstat(SOCKET).st_uid
        self.assertNotEqual(owner, os.geteuid())

        program = self.start_directly("tessaly://not-for-another-user")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait()[0], 0)
        with open(log.name) as connections:
            self.assertEqual(connections.read(), "")
        self.assertEqual(os.lstat(SOCKET).st_uid, owner)

    @unittest.skipUnless(as_nobody_available(), "needs root and runuser to act as another user")
    def test_a_client_of_another_user_is_refused(self):
        program = self.start_directly()
        client = (
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
            "try:\n"
            f"    s.connect({SOCKET!r})\n"
            "except PermissionError:\n"
            "    print('refused'); sys.exit(0)\n"
            "print('connected', flush=True)\n"
            "try:\n"
            "    s.sendall(b'/\\0\\0tessaly\\0tessaly://from-nobody'); s.close()\n"
            "except OSError:\n"
            "    pass  # closed unread\n"
        )

        def as_nobody():
            return subprocess.run(["runuser", "-u", NOBODY, "--", sys.executable, "-c", client],
                                  capture_output=True, text=True, timeout=20).stdout.strip()

        # The socket's mode keeps the other user out...
        self.assertEqual(as_nobody(), "refused")
        # ...and with the mode opened up, the peer check still does.
        os.chmod(SOCKET, 0o777)
        self.assertEqual(as_nobody(), "connected")
        send_raw(b"/\0\0tessaly\0tessaly://from-the-owner")
        self.assertEqual([e["url"] for e in harness.deep_link_events(self.server)], ["tessaly://from-the-owner"])
        self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
