"""What the program keeps loaded after its start: GStreamer's plugin registry is
read by a short-lived copy of the program for the start-up plugin check; the
updater checks over WebKit's own HTTP stack and opens its signature and archive
libraries only for a download."""
import os
import re
import time

import harness

# Each process that initialises GStreamer logs this once, with its pid.
GSTREAMER_START = re.compile(r"^\S+\s+(\d+)\s+\S+\s+INFO\s+GST_INIT\s.*Initializing GStreamer Core Library")
# A second HTTP and TLS stack, and the libraries only a download needs.
UPDATER_LIBRARIES = ("libcurl", "libsodium", "libarchive", "libssh", "librtmp", "libldap", "libsasl2")


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split()[-1].rsplit("/", 1)[-1] for line in maps if "/" in line}


def web_processes(pid):
    """The WebKit web processes of the program, which runs in a session of its
    own (their parent is the sandbox's launcher, not the program)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            session = os.getsid(int(name))
            executable = os.path.basename(os.readlink(f"/proc/{name}/exe"))
        except OSError:
            continue
        if session == pid and executable.startswith("WebKitWebProcess"):
            found.append(int(name))
    return found


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        pairs = [entry.decode("utf-8", "replace").partition("=") for entry in environ.read().split(b"\0") if entry]
    return {name: value for name, _, value in pairs}


class StartFootprint(harness.ProgramTestCase):
    def test_the_plugin_check_runs_outside_the_program_and_no_updater_library_is_loaded(self):
        program = self.start("index.html", env={"GST_DEBUG": "GST_INIT:4", "GST_DEBUG_NO_COLOR": "1"})
        self.desktop().find_window("Tessaly")
        # The plugin check runs beside the window's start, and the quiet update
        # check 3 s after it; give both time to end.
        time.sleep(5)
        pid = program.process.pid
        libraries = mapped_libraries(pid)
        self.assertTrue(any(name.startswith("libwebkit2gtk") for name in libraries), sorted(libraries))
        loaded = sorted(name for name in libraries if name.startswith(UPDATER_LIBRARIES))
        self.assertEqual(loaded, [])

        program.signal(15)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        started = {int(match.group(1)) for match in map(GSTREAMER_START.match, err.splitlines()) if match}
        self.assertNotIn(pid, started, "the program itself initialised GStreamer")
        self.assertTrue(started, "no process initialised GStreamer: the plugin check did not run")
        self.assertNotIn("no support for", err)

    def test_the_web_process_gets_the_system_allocator_for_media_unless_the_user_chose(self):
        for given, expected in ((None, "1"), ("0", "0")):
            with self.subTest(given=given):
                program = self.start("index.html", env={"WEBKIT_GST_DISABLE_FAST_MALLOC": given})
                self.desktop().find_window("Tessaly")
                pid = program.process.pid
                processes = harness.wait_until(lambda: web_processes(pid), what="a web process")
                for web in processes:
                    self.assertEqual(environment_of(web).get("WEBKIT_GST_DISABLE_FAST_MALLOC"), expected)
                program.close()
