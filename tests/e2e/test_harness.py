"""The harness itself: every suite runs in a desktop of its own, and a program
that reports a toolkit critical, a sanitizer finding or an uncaught exception
fails its test even when the test's own checks pass."""
import os
import pwd
import shutil
import stat
import tempfile
import unittest

import fake_portal
import harness

FAULTS = {
    "GTK critical": "(tessaly:4242): Gtk-CRITICAL **: 10:00:00.000: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed",
    "GObject critical": "(tessaly:4242): GLib-GObject-CRITICAL **: g_object_unref: assertion 'G_IS_OBJECT (object)' failed",
    "AddressSanitizer": "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010",
    "UndefinedBehaviorSanitizer": "src/dock/now_playing.cpp:88:21: runtime error: signed integer overflow",
    "ThreadSanitizer": "WARNING: ThreadSanitizer: data race (pid=4242)",
    "LeakSanitizer": "==4242==ERROR: LeakSanitizer: detected memory leaks",
    "uncaught exception": "terminate called after throwing an instance of 'std::runtime_error'",
    "exception without a handler": "terminate called without an active exception",
}


class ProgramOutput(unittest.TestCase):
    def program(self, script):
        """Starts a shell script as the program under test."""
        folder = tempfile.mkdtemp(prefix="tessaly-e2e-fake-")
        path = os.path.join(folder, "program")
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        self.addCleanup(shutil.rmtree, folder, True)
        return harness.Program(executable=path)

    def test_a_fault_on_either_stream_fails_the_test(self):
        for name, line in FAULTS.items():
            for stream in (">&2", ""):
                with self.subTest(name, stream="stderr" if stream else "stdout"):
                    program = self.program(f"echo 'starting'\necho \"{line}\" {stream}\nsleep 30\n")
                    harness.wait_until(lambda: line in program.stdout.text() + program.stderr.text(), what=name)
                    with self.assertRaises(AssertionError) as failure:
                        program.close()
                    self.assertIn(line, str(failure.exception))

    def test_ordinary_output_passes(self):
        program = self.program("echo 'Gtk-Message: 10:00:00.000: Failed to load module \"canberra\"' >&2\n"
                               "echo 'a critical moment' >&2\n")
        self.assertEqual(program.wait()[0], 0)
        program.close()

    def test_a_program_that_writes_much_never_blocks_and_all_is_kept(self):
        # Far more than a pipe holds: unread, the program would block for ever.
        program = self.program("head -c 4194304 /dev/zero | tr '\\0' x >&2\necho done\n")
        status, err = program.wait(timeout=30)
        self.assertEqual(status, 0)
        self.assertEqual(len(err), 4194304)
        self.assertEqual(program.stdout.text(wait=5), "done\n")
        program.close()


    def test_a_program_that_does_not_end_fails_with_what_it_wrote(self):
        program = self.program("trap '' TERM\necho 'still here' >&2\nwhile :; do sleep 1; done\n")
        self.addCleanup(program.close)
        harness.wait_until(lambda: "still here" in program.stderr.text(), what="the program's line")
        program.signal(15)
        with self.assertRaises(AssertionError) as failure:
            program.wait(timeout=1)
        self.assertIn("still here", str(failure.exception))


class OwnDesktop(unittest.TestCase):
    def test_home_runtime_folder_and_display_are_the_suites_own(self):
        home = os.environ["HOME"]
        self.assertNotEqual(home, pwd.getpwuid(os.getuid()).pw_dir)
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.assertTrue(runtime.startswith(os.path.dirname(home)), (home, runtime))
        self.assertEqual(stat.S_IMODE(os.stat(runtime).st_mode), 0o700)
        self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", os.environ)
        # The display is served by an X server that this suite's runner started.
        desktop = harness.Desktop()
        self.addCleanup(desktop.close)
        self.assertEqual(desktop.root.get_geometry().width, 1920)


class StandInService(unittest.TestCase):
    def test_a_stand_in_owns_its_name_until_closed_and_a_second_one_fails_saying_why(self):
        bus = harness.SessionBus()
        self.addCleanup(bus.close)

        def owned():
            return bus.has_owner(fake_portal.NAME)

        portal = fake_portal.FakeInhibitPortal(bus.address)
        self.addCleanup(portal.close)
        self.assertTrue(owned())
        with self.assertRaises(RuntimeError) as failure:
            fake_portal.FakeInhibitPortal(bus.address)
        self.assertIn("could not own " + fake_portal.NAME, str(failure.exception))
        # A closed stand-in leaves the bus, so that a program sees the service go.
        portal.close()
        harness.wait_until(lambda: not owned(), 5, "the name to be given up")


class SealedBus(unittest.TestCase):
    PERMISSION_STORE = "org.freedesktop.impl.portal.PermissionStore"

    def test_a_suites_bus_starts_only_the_services_the_suite_provides(self):
        bus = harness.SessionBus()
        self.addCleanup(bus.close)
        # The machine's own services (a desktop portal where one is installed) are not the suite's.
        self.assertEqual(bus.activatable(), [])
        with self.assertRaises(AssertionError) as failure:
            bus.start_service("org.freedesktop.portal.Desktop")
        self.assertIn("org.freedesktop.DBus.Error.ServiceUnknown", str(failure.exception))

        bus.provide({self.PERMISSION_STORE: ["/usr/libexec/xdg-permission-store"]})
        self.assertEqual(bus.activatable(), [self.PERMISSION_STORE])
        bus.start_service(self.PERMISSION_STORE)
        self.assertTrue(bus.has_owner(self.PERMISSION_STORE))


if __name__ == "__main__":
    unittest.main()
