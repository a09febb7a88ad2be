"""How the program ends: a normal quit by signal, and a start-up failure."""
import signal
import unittest

import harness


class Lifecycle(harness.ProgramTestCase):
    def test_termination_signals_quit_normally(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = self.start()
                self.server.next_report("loaded")
                program.signal(number)
                status, err = program.wait()
                self.assertEqual(status, 0, err)
                program.close()

    def test_without_a_display_start_up_fails_with_status_101_and_one_line(self):
        program = self.start(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        status, err = program.wait()
        self.assertEqual(status, 101)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("error while running the application: cannot open a display"), err)


if __name__ == "__main__":
    unittest.main()
