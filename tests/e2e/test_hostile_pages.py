"""What a hostile page can and cannot do, with the real program: a sign-in
site on another origin (127.0.0.1 beside localhost) in a pop-up gets nothing
of the shell, an app pop-up that takes the main window's address keeps a
pop-up's rights, one click opens one pop-up, launch links wait for the app's
own page, internal addresses are out of reach and a dead site leaves a way
back, and the page's renderer runs sandboxed in private folders. Nothing is
downloaded unless the user asks for it in the app's own page and picks where
it goes; the main window cannot be stranded on a page with no way back; the
smaller powers (the browser, the pointer) stay with the app's own page."""
import glob
import os
import re
import resource
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
import images

OTHER = "http://127.0.0.1:3000"
APP = "http://localhost:3000"


def descendants(pid):
    """The ids of every process below pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as status:
                parent = int(status.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_process(program, timeout=harness.TIMEOUT):
    """A web process of the program, once there is one."""
    def found():
        for pid in descendants(program.process.pid):
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip().startswith("WebKitWebProces"):
                        return pid
            except OSError:
                pass
        return None
    return harness.wait_until(found, timeout, "a web process")


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


class Popups(harness.ProgramTestCase):
    page = "walls.html"

    def setUp(self):
        self.server.discard_reports()

    def open_main(self, **kwargs):
        program = self.start(**kwargs)
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        ready = self.server.next_report("ready")
        self.assertEqual(ready["title"], {"ok": True, "value": "Tessaly"}, "the main window keeps its rights")
        return program, desktop, main

    def test_a_sign_in_pop_up_of_another_site_gets_nothing_and_its_cookie_lasts(self):
        home = tempfile.mkdtemp(prefix="tessaly-e2e-walls-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        program, desktop, main = self.open_main(home=home)
        # The pop-up's pages post to the opener as they go; the opener's
        # reports of them race with the pop-up's own, so they are noted
        # whenever they come.
        messages = set()

        def next_noting_messages(kind):
            while (report := self.server.next_report((kind, "message")))["kind"] == "message":
                messages.add(report["data"])
            return report

        harness.click(main, 150, 30)
        self.assertEqual(next_noting_messages("opened"), {"kind": "opened", "which": "signin", "opened": True})
        signin = next_noting_messages("signin")
        self.assertEqual(signin["origin"], OTHER)
        self.assertEqual(signin["cookieBefore"], "")
        # No entry point, no handler, and the transport does not answer.
        self.assertEqual((signin["bridge"], signin["handler"], signin["transportReplied"]),
                         ("undefined", "undefined", False))
        self.assertEqual(program.opened_urls(at_least=1, timeout=1), [], "nothing opened for the other site")

        # Back on the app's origin the pop-up has what pop-ups have: commands,
        # no services. Both of its pages post to the opener on the way.
        returned = next_noting_messages("returned")
        self.assertEqual(returned["bridge"], "object")
        self.assertEqual(returned["service"], {"ok": False, "error": "Command plugin:window|title not allowed by ACL"})
        self.assertEqual(returned["command"], {"ok": False, "error": "Command no_such_command not found"})
        while len(messages) < 2:
            messages.add(self.server.next_report("message")["data"])
        self.assertEqual(messages, {"signed-in", "returned"})
        desktop.wait_until(lambda: not desktop.shown_windows_with_role("popup-1"), what="the pop-up to close")
        program.close()

        # The other site's cookie, set in the pop-up, is there at the next start.
        program, desktop, main = self.open_main(home=home)
        harness.click(main, 150, 30)
        self.assertEqual(self.server.next_report("signin")["cookieBefore"], "signin=yes")

    def test_an_app_pop_up_with_the_main_address_is_still_a_pop_up(self):
        _, desktop, main = self.open_main()
        harness.click(main, 150, 190)
        self.assertEqual(self.server.next_report("opened")["opened"], True)
        child = self.server.next_report("child")
        self.assertEqual(child["href"], APP + "/")
        for name, outcome in child["calls"].items():
            self.assertEqual(outcome, {"ok": False, "error": f"Command {name} not allowed by ACL"}, name)
        self.assertEqual(child["command"], {"ok": False, "error": "Command no_such_command not found"})
        self.assertEqual(desktop.title(main), "Tessaly", "the main window's title was not taken")

    def test_one_click_opens_one_pop_up(self):
        _, desktop, main = self.open_main()
        harness.click(main, 150, 110)
        self.assertEqual(self.server.next_report("opened"), {"kind": "opened", "which": "many", "opened": 1})
        self.assertEqual(self.server.next_report("quiet")["n"], "0")
        with self.assertRaises(AssertionError):
            self.server.next_report("quiet", timeout=3)
        # The next click is another user action: it may open one again.
        harness.click(main, 150, 110)
        self.assertEqual(self.server.next_report("opened")["opened"], 1)


class LaunchLinks(harness.ProgramTestCase):
    page = "walls_away_start.html"

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)
        self.server.discard_reports()

    def test_a_link_given_while_another_site_shows_reaches_the_app_page_once(self):
        program = self.start()
        self.assertEqual(self.server.next_report("away")["origin"], OTHER)
        link = "tessaly://auth/callback?code=SECRET"
        result = subprocess.run([harness.binary(), link], env=program.env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The link is sent as the page is parsed, before the page reports its load.
        events = []
        while (report := self.server.next_report(("back", "deep-link")))["kind"] != "back":
            events.append(report)
        self.assertEqual(report["origin"], APP)
        events += harness.deep_link_events(self.server, quiet=3)
        self.assertEqual([(e["url"], e["origin"]) for e in events], [(link, APP)])


class DeadEnds(harness.ProgramTestCase):
    page = "walls_schemes.html"

    def test_internal_addresses_are_out_of_reach_and_a_dead_site_leads_back(self):
        program = self.start()
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        self.assertEqual(self.server.next_report("schemes-ready")["loads"], 1)
        probed = self.server.next_report("probed")
        del probed["kind"]
        self.assertEqual(probed, dict.fromkeys(("offlineImage", "aboutImage", "offlineFetch", "aboutFetch"),
                                               "refused"))
        # The page could not send the window to the offline page either.
        self.assertEqual(self.server.next_report("stayed")["href"], APP + "/")

        # A site that does not answer: the offline page, with Retry and the way back.
        time.sleep(3)
        harness.xdotool("windowfocus", "--sync", str(main.id))
        harness.xdotool("key", "--clearmodifiers", "ctrl+r")
        time.sleep(2)
        with self.assertRaises(AssertionError):
            self.server.next_report("schemes-ready", timeout=1)
        for key in ("Tab", "Tab", "Return"):
            harness.xdotool("key", "--clearmodifiers", key)
        back = self.server.next_report("schemes-ready")
        self.assertEqual((back["loads"], back["step"]), (2, "dead"))
        self.assertTrue(program.running())


MARKER = b"TESSALY-DOWNLOAD-MARKER"


def files_holding(folder, needle):
    """The files below folder whose content holds needle."""
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as file:
                    if needle in file.read():
                        found.append(path)
            except OSError:
                pass
    return found


class Downloads(harness.ProgramTestCase):
    page = "hostile_downloads.html"

    def setUp(self):
        self.server.discard_reports()
        self.requested = []

        def attachment(path):
            self.requested.append(path)
            name = path.split("?")[0].rsplit("/", 1)[-1]
            return (200, "text/plain", MARKER + b" " + path.encode(),
                    {"Content-Disposition": f'attachment; filename="{name}"', "Cache-Control": "no-store"})

        self.server.answer("/attachment/", attachment)

    def refusals(self, program):
        return [line for line in program.stderr.text().splitlines() if line.startswith("Tessaly: refused a download")]

    def start_downloads(self):
        program = self.start()
        self.server.next_report("downloads-ready")
        self.assertEqual(self.server.next_report("downloads-tried")["href"], APP + "/", "the page stayed")
        return program

    def test_downloads_nobody_asked_for_write_nothing_anywhere(self):
        program = self.start_downloads()
        # A script's link, a blob, a frame's link and navigation, the top document's navigation.
        lines = self.wait_for_refusals(program, 5)
        reasons = sorted(line.rsplit(": ", 1)[1] for line in lines)
        self.assertEqual(reasons, sorted([
            "no click or key press asked for it", "no click or key press asked for it",
            "no click or key press asked for it", "its address is not on the app's origin",
            "a frame inside the page started it"]), "\n".join(lines))
        self.assertEqual(files_holding(program.home, MARKER), [])

    def test_a_sign_in_pop_up_downloads_nothing_and_a_click_on_the_app_page_asks_where(self):
        program = self.start_downloads()
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        harness.click(main, 150, 110)
        popup = lambda: [line for line in self.refusals(program) if "?popup-" in line]
        harness.wait_until(lambda: len(popup()) == 2, what="the pop-up's two downloads refused")
        self.assertTrue(all(line.endswith(": no window of the program started it") for line in popup()), popup())
        self.assertEqual(files_holding(program.home, MARKER), [])

        # The user's own click: the desktop's save dialog, with the name proposed.
        harness.click(main, 150, 30)
        dialog = desktop.find_window("Save Download")
        harness.xdotool("windowfocus", "--sync", str(dialog.id))
        harness.xdotool("key", "--clearmodifiers", "Escape")
        desktop.wait_until(lambda: not desktop.is_mapped(dialog), what="the dialog to close")
        self.assertEqual(files_holding(program.home, MARKER), [], "cancelled: nothing written")
        harness.click(main, 150, 30)
        dialog = desktop.find_window("Save Download")
        harness.xdotool("windowfocus", "--sync", str(dialog.id))
        harness.xdotool("key", "--clearmodifiers", "Return")
        saved = desktop.wait_until(lambda: files_holding(program.home, MARKER), what="the saved download")
        self.assertEqual([os.path.basename(path) for path in saved], ["album.zip"])
        self.assertEqual(stat.S_IMODE(os.stat(saved[0]).st_mode) & 0o002, 0)

    def wait_for_refusals(self, program, count):
        try:
            return harness.wait_until(lambda: len(self.refusals(program)) >= count and self.refusals(program),
                                      what=f"{count} refused downloads")
        except AssertionError:
            self.fail(f"not {count} refused downloads; the program wrote:\n{program.stderr.text()}"
                      f"\nand was asked for {self.requested}")


class Stranding(harness.ProgramTestCase):
    page = "hostile_strand.html"

    def setUp(self):
        self.server.discard_reports()
        self.target = ""
        self.server.answer("/strand-target", lambda path: (200, "text/plain", self.target.encode()))

    def reload_key(self, desktop, main):
        harness.xdotool("windowfocus", "--sync", str(main.id))
        harness.xdotool("key", "--clearmodifiers", "ctrl+r")

    def test_the_reload_key_brings_the_service_back_from_every_stranding_address(self):
        # (address, whether the page stays where it was)
        cases = [
            ("about:blank", False),
            ("about:srcdoc", False),
            ("blob", True),
            ("view-source:" + APP + "/", True),
            ("smb://server/share", True),
        ]
        for target, stays in cases:
            with self.subTest(target=target):
                self.target = target
                self.server.discard_reports()
                program = self.start()
                try:
                    desktop = self.desktop()
                    main = desktop.find_window("Tessaly")
                    self.assertEqual(self.server.next_report("strand-ready")["loads"], 1)
                    if stays:
                        self.assertEqual(self.server.next_report("strand-stayed")["href"], APP + "/")
                    self.reload_key(desktop, main)
                    back = self.server.next_report("strand-ready")
                    self.assertEqual(back["origin"], APP)
                    self.assertGreaterEqual(back["loads"], 2)
                    self.assertTrue(program.running())
                finally:
                    program.close()

    def test_an_alert_loop_shows_one_alert_and_the_reload_key_leads_back(self):
        self.target = "alerts"
        program = self.start()
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        self.server.next_report("strand-ready")
        alert = desktop.find_window(OTHER + "/hostile_alerts.html")
        harness.xdotool("windowfocus", "--sync", str(alert.id))
        harness.xdotool("key", "--clearmodifiers", "Return")
        # The loop goes on, its alerts returned unseen.
        self.assertGreaterEqual(self.server.next_report("alerts")["returned"], 50)
        self.assertFalse(desktop.is_mapped(alert))
        self.reload_key(desktop, main)
        back = self.server.next_report("strand-ready")
        self.assertEqual((back["origin"], back["loads"]), (APP, 2))
        self.assertTrue(program.running())


class SmallerPowers(harness.ProgramTestCase):
    page = "hostile_small.html"

    def setUp(self):
        self.server.discard_reports()

    def test_the_browser_and_the_pointer_stay_with_the_app_page(self):
        program = self.start(url_handler=True)
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        ready = self.server.next_report("small-ready")
        needs_click = {"ok": False, "error": "Opening a URL from this page needs a click or key press"}
        too_often = {"ok": False, "error": "Too many URLs opened from this page; try again in a minute"}
        rows = [
            ("the app's page opens without a click", ready["unasked"], {"ok": True, "value": None}),
            ("a newline to the opener", ready["controls"]["newline"],
             {"ok": False, "error": "Not allowed to open url https://example.com/a\nb"}),
            ("an escape to the opener", ready["controls"]["escape"],
             {"ok": False, "error": "Not allowed to open url https://example.com/\x1b[2J"}),
            ("a NUL to the opener", ready["controls"]["nul"],
             {"ok": False, "error": "Not allowed to open url https://example.com/a\0.evil"}),
        ]
        harness.click(main, 150, 30)
        rows.append(("pointer lock on the app's page", self.server.next_report("pointer")["locked"], True))
        harness.xdotool("key", "Escape")

        harness.click(main, 150, 190)
        away = self.server.next_report("small-ready")
        rows.append(("another site in the main window", away["origin"], OTHER))
        rows.append(("it opens nothing without a click", away["unasked"], needs_click))
        for n in range(4):
            harness.click(main, 150, 110)
            rows.append((f"click {n + 1} opens", self.server.next_report("opened")["result"],
                         {"ok": True, "value": None} if n < 3 else too_often))
        harness.click(main, 150, 30)
        pointer = self.server.next_report("pointer")
        rows.append(("pointer lock on another site", pointer["locked"], False))

        harness.click(main, 150, 270)
        popup = self.server.next_report("small-ready")
        rows.append(("a pop-up of another site", (popup["origin"], popup["popup"]), (OTHER, True)))
        window = desktop.wait_until(lambda: desktop.shown_windows_with_role("popup-1"), what="the pop-up")[0]
        harness.click(window, 150, 30)
        rows.append(("pointer lock in the pop-up", self.server.next_report("pointer")["locked"], False))

        for what, seen, expected in rows:
            with self.subTest(what):
                self.assertEqual(seen, expected)
        self.assertEqual(program.opened_urls(at_least=4, timeout=5),
                         ["https://example.com/unasked"] + ["https://example.com/clicked"] * 3)


class Sandbox(harness.ProgramTestCase):
    page = "walls.html"

    def test_the_web_process_runs_in_namespaces_of_its_own_and_sees_no_home(self):
        home = tempfile.mkdtemp(prefix="tessaly-e2e-walls-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        secret = os.path.join(home, "secret.txt")
        with open(secret, "w") as planted:
            planted.write("the user's own")
        program = self.start(home=home)
        self.server.next_report("ready")
        pid = web_process(program)
        ui = program.process.pid
        # Which others WebKit makes depends on the system (as root it needs
        # no user namespace); these it always does.
        for kind in ("mnt", "pid", "net"):
            self.assertNotEqual(namespace(pid, kind), namespace(ui, kind), kind)
        # What the web process sees of the file system: the system, not the home.
        root = f"/proc/{pid}/root"
        self.assertTrue(os.path.exists(root + "/usr/lib"))
        self.assertTrue(os.path.exists(secret))
        self.assertFalse(os.path.exists(root + secret))

    def test_without_namespaces_the_pages_run_unsandboxed_and_say_so_once(self):
        # A bubblewrap that cannot make namespaces, as where user namespaces are off.
        tools = tempfile.mkdtemp(prefix="tessaly-e2e-bwrap-")
        self.addCleanup(subprocess.run, ["rm", "-rf", tools])
        with open(os.path.join(tools, "bwrap"), "w") as fake:
            fake.write("#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n")
        os.chmod(os.path.join(tools, "bwrap"), 0o755)
        program = self.start(env={"PATH": tools + ":" + os.environ["PATH"]})
        self.assertEqual(self.server.next_report("ready")["title"], {"ok": True, "value": "Tessaly"})
        pid = web_process(program)
        self.assertEqual(namespace(pid, "mnt"), namespace(program.process.pid, "mnt"))
        program.signal(signal.SIGTERM)
        _, lines = program.wait()
        said = [line for line in lines.splitlines() if "web process sandbox" in line]
        self.assertEqual(said, ["Tessaly: pages run without the web process sandbox: bubblewrap cannot make "
                                "namespaces here: bwrap: No permissions to create new namespace"])

    def test_the_data_and_cache_folders_are_private_even_when_they_were_not(self):
        home = tempfile.mkdtemp(prefix="tessaly-e2e-walls-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        data = os.path.join(home, ".local/share/app.tessaly.player")
        cache = os.path.join(home, ".cache/app.tessaly.player")
        for folder in (data, cache):
            os.makedirs(folder)
            os.chmod(folder, 0o755)
            with open(os.path.join(folder, "left-over"), "w"):
                pass
            os.chmod(os.path.join(folder, "left-over"), 0o644)
        self.start(home=home)
        self.server.next_report("ready")
        mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
        self.wait_for(lambda: mode(cache), 0o700, "the cache folder's mode")
        self.assertEqual(mode(data), 0o700)
        for path in (os.path.join(data, "left-over"), os.path.join(cache, "left-over"),
                     os.path.join(data, "cookies.sqlite")):
            self.assertEqual(mode(path), 0o600, path)


def peak_memory_rise(pid):
    """Resets the process's peak resident size to its present one; returns a
    function that tells how far the peak has risen since, in bytes."""
    def peak():
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError(f"no peak memory for {pid}")

    with open(f"/proc/{pid}/clear_refs", "w") as refs:
        refs.write("5")
    start = peak()
    return lambda: peak() - start


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def bus_client(path):
    """A raw D-Bus client past its authentication, as a renderer's proxy is."""
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(10)
    client.connect(path)
    client.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    answer = b""
    while not answer.endswith(b"\r\n"):
        piece = client.recv(256)
        if not piece:
            raise AssertionError(f"the bus closed the authentication after {answer!r}")
        answer += piece
    if not answer.startswith(b"OK "):
        raise AssertionError(f"the bus answered {answer!r}")
    client.sendall(b"BEGIN\r\n")
    return client


class RequestSize(harness.MediaControlsTestCase):
    """Requests larger than the shell takes, from the page and from a
    renderer's bus connection, cost the UI process nothing."""

    page = "bounds_requests.html"

    def start_with_own_runtime_folder(self):
        runtime = tempfile.mkdtemp(prefix="tessaly-e2e-runtime-")
        self.addCleanup(subprocess.run, ["rm", "-rf", runtime])
        program = self.start(env=dict(self.bus.env(), XDG_RUNTIME_DIR=runtime))
        self.play("ready")
        return program, runtime

    def test_a_100_mb_request_is_refused_in_the_page_and_the_ui_stays_flat(self):
        program, _ = self.start_with_own_runtime_folder()
        risen = peak_memory_rise(program.process.pid)
        self.scene = "huge"
        outcome = self.server.next_report("huge", timeout=60)
        grown = risen()
        print(f"UI peak memory rose by {grown / 2**20:.1f} MiB; refusal in {outcome['refused']['ms']:.0f} ms, "
              f"next call in {outcome['next']['ms']:.0f} ms", flush=True)
        refusal = "the arguments of sync_dock_playback_state exceed the limit of 4194304 bytes of JSON"
        self.assertEqual((outcome["refused"]["ok"], outcome["refused"]["error"]), (False, refusal))
        self.assertEqual((outcome["next"]["ok"], outcome["next"]["value"]), (True, None))
        self.assertLess(outcome["next"]["ms"], 2000)
        # Around the bridge: the 100 MB event is not even read, the 5 MB call
        # is refused in the transport.
        self.assertEqual(outcome["forged"], {"900002": {"id": 900002, "ok": False, "error": refusal}})
        self.assertLess(grown, 32 * 2**20, "the UI's peak memory")
        started = time.monotonic()
        self.assertEqual(self.bus.playerctl("status"), "Paused")
        self.assertLess(time.monotonic() - started, 2, "MPRIS answers at once")

    def test_the_web_processes_bus_refuses_a_100_mb_message_and_lets_closed_peers_go(self):
        program, runtime = self.start_with_own_runtime_folder()
        ui = program.process.pid
        sockets = glob.glob(os.path.join(runtime, "app.tessaly.player-*", "engine-bus"))
        self.assertEqual(len(sockets), 1, sockets)
        path = sockets[0]
        ask = ["gdbus", "call", "--address", "unix:path=" + path, "--dest", "org.freedesktop.DBus",
               "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "x.y"]
        self.assertEqual(subprocess.run(ask, capture_output=True, text=True, timeout=10).stdout.strip(), "(false,)")

        risen = peak_memory_rise(ui)
        client = bus_client(path)
        # A method call's fixed header announcing a body of 100 MB, then the body.
        body = 100 * 2**20
        client.sendall(b"l\x01\x00\x01" + body.to_bytes(4, "little") + (1).to_bytes(4, "little")
                       + (0).to_bytes(4, "little"))
        sent = 0
        chunk = b"\0" * 2**16
        try:
            while sent < body:
                sent += client.send(chunk)
            self.fail("the bus read all of the message")
        except (BrokenPipeError, ConnectionResetError):
            pass
        client.close()
        print(f"the bus closed the connection after {sent / 2**20:.1f} MiB; UI peak rose by "
              f"{risen() / 2**20:.1f} MiB", flush=True)
        self.assertLess(sent, 8 * 2**20)
        self.assertLess(risen(), 16 * 2**20, "the UI's peak memory")
        # The bus still answers a real client.
        started = time.monotonic()
        self.assertEqual(subprocess.run(ask, capture_output=True, text=True, timeout=10).stdout.strip(), "(false,)")
        self.assertLess(time.monotonic() - started, 3)

        # Closed peers give their descriptors back at once, with no new connection.
        before = open_descriptors(ui)
        clients = [bus_client(path) for _ in range(20)]
        harness.wait_until(lambda: open_descriptors(ui) >= before + 40, what="the peers' descriptors")
        for each in clients:
            each.close()
        harness.wait_until(lambda: open_descriptors(ui) <= before, timeout=5, what="the peers' descriptors freed")


class EngineBusFailure(harness.MediaControlsTestCase):
    """Where the web processes' own bus cannot start, the program says why in
    one line and runs on: the page calls the shell, and the desktop has the
    program's media controls."""

    page = "bounds_requests.html"

    def test_a_bus_that_cannot_start_is_named_and_the_program_runs_on(self):
        # A runtime folder 75 characters long: the bus's socket
        # (<folder>/app.tessaly.player-XXXXXX/engine-bus) does not fit in a
        # socket's address of 108 bytes; WebKit's own sockets there
        # (<folder>/webkitgtk/bus-proxy-XXXXXX) do, so the pages still run.
        runtime = tempfile.mkdtemp(prefix="tessaly-e2e-runtime-")
        self.addCleanup(subprocess.run, ["rm", "-rf", runtime])
        long = os.path.join(runtime, "r" * (75 - len(runtime) - 1))
        os.mkdir(long, 0o700)
        program = self.start(env=dict(self.bus.env(), XDG_RUNTIME_DIR=long))
        self.play("ready")
        self.assertEqual(self.bus.playerctl("--list-all"), "tessaly")
        said = [line for line in program.stderr.text().splitlines() if line.startswith("Tessaly: ")]
        self.assertEqual(len(said), 1, said)
        self.assertRegex(said[0], "^Tessaly: the web processes see the desktop's bus: its stand-in cannot start: "
                         + re.escape(long) + r"/app\.tessaly\.player-\w{6}/engine-bus is too long for a socket's "
                         "address$")


class CoverPixels(harness.MediaControlsTestCase):
    """A cover of 20000x20000 pixels in a small file never reaches the
    desktop's media controls; a sound one after it does."""

    page = "now_playing.html"

    def setUp(self):
        super().setUp()
        self.huge = images.png(20000, 20000)
        self.cover = images.png(512, 512)
        self.server.answer("/art/huge.png", lambda path: (200, "image/png", self.huge))
        self.server.answer("/art/cover.png", lambda path: (200, "image/png", self.cover))
        self.server.answer("/art/small.png", lambda path: (200, "image/png", images.png(96, 96)))

    def test_a_20000_pixel_cover_never_reaches_mpris(self):
        self.start(env=self.bus.env())
        # Every change of the player's properties, line by line as it comes.
        monitor = subprocess.Popen(
            ["stdbuf", "-oL", "dbus-monitor", "--address", self.bus.address,
             "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/mpris/MediaPlayer2'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(monitor.wait)
        self.addCleanup(monitor.stdout.close)
        self.addCleanup(monitor.terminate)
        lines = []
        threading.Thread(target=lambda: lines.extend(iter(monitor.stdout.readline, "")), daemon=True).start()
        harness.wait_until(lambda: any("NameAcquired" in line for line in list(lines)), what="the monitor")

        def changes():
            """Each change of the metadata: the title it names and whether it has a cover."""
            return [(chunk.split('string "xesam:title"', 1)[1].split('"')[1], "mpris:artUrl" in chunk)
                    for chunk in "".join(list(lines)).split("signal time=") if 'string "xesam:title"' in chunk]

        # Fetches run one at a time in order: once the next track's cover
        # shows, the huge one was fetched and judged.
        self.play("huge")
        self.wait_for(lambda: self.metadata("xesam:title"), "Huge cover", "title")
        self.play("good")
        self.wait_for(lambda: self.metadata("mpris:artUrl").startswith("file://"), True, "the next cover")
        harness.wait_until(lambda: ("Blue in Green", True) in changes(), what="the next cover's change")
        art = urllib.parse.unquote(urllib.parse.urlparse(self.metadata("mpris:artUrl")).path)
        with open(art, "rb") as shown:
            self.assertEqual(shown.read(), self.cover)
        self.assertIn(("Huge cover", False), changes())
        self.assertNotIn(("Huge cover", True), changes())
        # Nothing of the huge picture is kept either.
        for cached in os.listdir(os.path.dirname(art)):
            with open(os.path.join(os.path.dirname(art), cached), "rb") as kept:
                self.assertNotEqual(kept.read(), self.huge, cached)


class LinksDuringACrash(harness.ProgramTestCase):
    page = "deep_links.html"

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)
        self.server.discard_reports()

    def test_a_launch_link_right_after_the_renderer_is_killed_arrives_once(self):
        program = self.start()
        self.server.next_report("loaded")
        os.kill(web_process(program), signal.SIGKILL)
        link = "tessaly://auth/callback?code=AFTER-THE-CRASH"
        result = subprocess.run([harness.binary(), link], env=program.env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The link is sent as the reloaded page is parsed, before it reports its load.
        events = []
        while (report := self.server.next_report(("loaded", "deep-link")))["kind"] != "loaded":
            events.append(report)
        events += harness.deep_link_events(self.server, quiet=3)
        self.assertEqual([(event["url"], event["load"]) for event in events], [(link, report["load"])])
        self.assertIn("stopped", program.stderr.text(wait=1))


class SilentClients(harness.ProgramTestCase):
    page = "deep_links.html"

    def setUp(self):
        harness.remove_leftover_socket()
        self.addCleanup(harness.remove_leftover_socket)
        self.server.discard_reports()

    def test_many_silent_connections_delay_no_real_launch(self):
        program = self.start()
        self.server.next_report("loaded")
        # A thousand clients need more descriptors than a test gets by default.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 2048 <= hard:
            resource.setrlimit(resource.RLIMIT_NOFILE, (2048, hard))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        silent = []
        self.addCleanup(lambda: [each.close() for each in silent])
        for _ in range(1000):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.connect(harness.SINGLE_INSTANCE_SOCKET)
            silent.append(client)
        link = "tessaly://after/the-silence"
        started = time.monotonic()
        result = subprocess.run([harness.binary(), link], env=program.env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        event = self.server.next_report("deep-link", timeout=10)
        waited = time.monotonic() - started
        print(f"the link arrived {waited:.2f} s after the launch began, past 1000 silent clients", flush=True)
        self.assertEqual(event["url"], link)
        self.assertLess(waited, 8)
        self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
