"""The computer is kept awake while music plays: a tone played through a
private PulseAudio server makes the program ask a stand-in desktop portal for
an idle-suspend inhibitor, which it withdraws (closing the portal's request)
a few seconds after the pause and at quit; nothing is asked while silent, and
with neither a portal nor a session manager one line says so, once."""
import signal
import time
import unittest

import harness
from fake_portal import SUSPEND, FakeInhibitPortal

UNAVAILABLE = "The computer may suspend while music plays: the desktop offers no idle inhibitor"


class IdleInhibit(harness.MediaControlsTestCase, harness.AudioTestCase):
    page = "inhibit.html"
    first_scene = "silent"

    def act(self, scene):
        self.scene = scene
        report = self.server.next_report("scene")
        while report["scene"] != scene:
            report = self.server.next_report("scene")
        self.assertIsNone(report["error"])
        self.assertEqual(report["playing"], scene == "play")

    def start_playing_program(self, portal=True):
        self.portal = None
        if portal:
            self.portal = FakeInhibitPortal(self.bus.address)
            self.addCleanup(self.portal.close)
        program = self.start(env={**self.sound.env(), **self.bus.env()})
        self.act("silent")
        return program

    def next_inhibit(self):
        name, call = self.portal.next_call(timeout=30)
        self.assertEqual(name, "Inhibit")
        return call

    def test_an_inhibitor_is_held_while_the_tone_plays_and_withdrawn_after_the_pause(self):
        program = self.start_playing_program()
        # Silent for a while: nothing is asked.
        time.sleep(3)
        self.assertTrue(self.portal.calls.empty())

        self.act("play")
        self.assertTrue(self.sound.streams(), "no stream reached the sound server")
        call = self.next_inhibit()
        # Suspend only: the screen may still lock while music goes on.
        self.assertEqual(call["flags"], SUSPEND)
        self.assertEqual(call["options"]["reason"], "Playing music")
        self.assertEqual(call["window"], "")

        self.act("pause")
        paused = time.monotonic()
        self.assertEqual(self.portal.next_call(timeout=30), ("Close", call["handle"]))
        released_after = time.monotonic() - paused
        self.assertLess(released_after, 10)
        print(f"\nreleased {released_after:.1f} s after the pause", flush=True)

        # Playing again holds a new one, which the quit withdraws.
        self.act("play")
        again = self.next_inhibit()
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertEqual(self.portal.next_call(timeout=10), ("Close", again["handle"]))
        self.assertTrue(self.portal.calls.empty())
        self.assertNotIn(UNAVAILABLE, err)

    def test_without_a_portal_or_session_manager_one_line_says_so_once(self):
        program = self.start_playing_program(portal=False)
        for _ in range(2):
            self.act("play")
            self.act("pause")
            # Past the release delay, so that the next play asks anew.
            time.sleep(4)
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count(UNAVAILABLE), 1, err)


if __name__ == "__main__":
    unittest.main()
