"""What a hostile page can and cannot do, with the real program: a sign-in
site on another origin (127.0.0.1 beside localhost) in a pop-up gets nothing
of the shell, an app pop-up that takes the main window's address keeps a
pop-up's rights, one click opens one pop-up, launch links wait for the app's
own page, internal addresses are out of reach and a dead site leaves a way
back, and the page's renderer runs sandboxed in private folders."""
import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import harness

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
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in descendants(program.process.pid):
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip().startswith("WebKitWebProces"):
                        return pid
            except OSError:
                pass
        time.sleep(0.1)
    raise AssertionError("no web process")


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
        harness.click(main, 150, 30)
        self.assertEqual(self.server.next_report("opened"), {"kind": "opened", "which": "signin", "opened": True})
        signin = self.server.next_report("signin")
        self.assertEqual(signin["origin"], OTHER)
        self.assertEqual(signin["cookieBefore"], "")
        # No entry point, no handler, and the transport does not answer.
        self.assertEqual((signin["bridge"], signin["handler"], signin["transportReplied"]),
                         ("undefined", "undefined", False))
        self.assertEqual(program.opened_urls(at_least=1, timeout=1), [], "nothing opened for the other site")

        # Back on the app's origin the pop-up has what pop-ups have: commands,
        # no services. Both of its pages post to the opener on the way.
        messages = set()
        while (report := self.server.next_report(("returned", "message")))["kind"] != "returned":
            messages.add(report["data"])
        returned = report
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


if __name__ == "__main__":
    unittest.main()
