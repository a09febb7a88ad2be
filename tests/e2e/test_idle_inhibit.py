"""The computer is kept awake while music plays: a tone played through a
private PulseAudio server makes the program ask the desktop for an
idle-suspend inhibitor, which it withdraws a few seconds after the pause and
at quit; nothing is asked while silent. The desktop portal comes first; when
it refuses (the real xdg-desktop-portal of an Xfce session answers 2) GNOME's
session manager and then the power manager are asked; with nothing that
holds, one line says so, once per run."""
import signal
import time
import unittest

import desktop_portal
import harness
from fake_inhibitors import FakePowerManager, FakeSessionManager
from fake_portal import SUSPEND, FakeInhibitPortal

UNAVAILABLE = "Tessaly: the computer may suspend while music plays: the desktop granted no idle inhibitor\n"
APP_ID = "app.tessaly.player"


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

    def stand_in(self, kind):
        service = kind(self.bus.address)
        self.addCleanup(service.close)
        return service

    def real_portal(self):
        """The real portal of an Xfce session, and what it answers."""
        desktop_portal.start(self.bus)
        responses = desktop_portal.Responses(self.bus.address)
        self.addCleanup(responses.close)
        return responses

    def start_silent_program(self):
        program = self.start(env={**self.sound.env(), **self.bus.env()})
        self.act("silent")
        return program

    def quit(self, program):
        program.signal(signal.SIGTERM)
        status, err = program.wait()
        self.assertEqual(status, 0, err)
        return err

    def test_a_granting_portal_holds_while_the_tone_plays_and_is_closed_after_the_pause(self):
        portal = self.stand_in(FakeInhibitPortal)
        session_manager = self.stand_in(FakeSessionManager)
        program = self.start_silent_program()
        # Silent for a while: nothing is asked.
        harness.holds_for(portal.calls.empty, 3, "no inhibit asked while silent")

        self.act("play")
        self.assertTrue(self.sound.streams(), "no stream reached the sound server")
        name, call = portal.next_call(timeout=30)
        self.assertEqual(name, "Inhibit")
        # Suspend only: the screen may still lock while music goes on.
        self.assertEqual(call["flags"], SUSPEND)
        self.assertEqual(call["options"]["reason"], "Playing music")
        self.assertEqual(call["window"], "")

        self.act("pause")
        paused = time.monotonic()
        self.assertEqual(portal.next_call(timeout=30), ("Close", call["handle"]))
        released_after = time.monotonic() - paused
        self.assertLess(released_after, 10)
        print(f"\nreleased {released_after:.1f} s after the pause", flush=True)

        # Playing again holds a new one, which the quit withdraws.
        self.act("play")
        name, again = portal.next_call(timeout=30)
        self.assertEqual(name, "Inhibit")
        err = self.quit(program)
        self.assertEqual(portal.next_call(timeout=10), ("Close", again["handle"]))
        self.assertTrue(portal.calls.empty())
        # The portal's grant holds: nothing else is asked and nothing is said.
        self.assertTrue(session_manager.calls.empty())
        self.assertNotIn(UNAVAILABLE, err)

    def test_when_the_real_portal_refuses_and_nothing_else_holds_one_line_says_so_once(self):
        responses = self.real_portal()
        program = self.start_silent_program()
        for _ in range(2):
            self.act("play")
            # "Inhibiting other than idle not supported"
            path, code, results = responses.next()
            print(f"\nthe real portal answered {path}: Response {code}, results {results}", flush=True)
            self.assertEqual(code, 2)
            self.act("pause")
            # Past the release delay, so that the next play asks anew.
            time.sleep(4)
        err = self.quit(program)
        self.assertEqual(err.count(UNAVAILABLE), 1, err)

    def test_without_any_inhibitor_on_the_bus_one_line_says_so_once(self):
        program = self.start_silent_program()
        for _ in range(2):
            self.act("play")
            self.act("pause")
            time.sleep(4)
        err = self.quit(program)
        self.assertEqual(err.count(UNAVAILABLE), 1, err)

    def test_after_the_real_portals_refusal_the_session_manager_holds_before_the_power_manager(self):
        responses = self.real_portal()
        session_manager = self.stand_in(FakeSessionManager)
        power_manager = self.stand_in(FakePowerManager)
        program = self.start_silent_program()
        self.act("play")
        self.assertEqual(responses.next()[1], 2)
        name, arguments, cookie = session_manager.next_call()
        self.assertEqual((name, arguments), ("Inhibit", (APP_ID, 0, "Playing music", SUSPEND)))
        self.act("pause")
        self.assertEqual(session_manager.next_call(), ("Uninhibit", cookie))
        err = self.quit(program)
        self.assertTrue(power_manager.calls.empty())
        self.assertNotIn(UNAVAILABLE, err)

    def test_after_the_real_portals_refusal_the_power_manager_holds_until_the_pause(self):
        responses = self.real_portal()
        power_manager = self.stand_in(FakePowerManager)
        program = self.start_silent_program()
        self.act("play")
        self.assertEqual(responses.next()[1], 2)
        name, arguments, cookie = power_manager.next_call()
        self.assertEqual((name, arguments), ("Inhibit", (APP_ID, "Playing music")))
        self.act("pause")
        self.assertEqual(power_manager.next_call(), ("UnInhibit", cookie))
        err = self.quit(program)
        self.assertTrue(power_manager.calls.empty())
        self.assertNotIn(UNAVAILABLE, err)


if __name__ == "__main__":
    unittest.main()
