"""The script bridge as pages see it: the program's commands, a sample of the
services' operations, the access rules, and link clicks handed to the opener."""
import json
import unittest

import harness

NOT_ALLOWED = "Command {} not allowed by ACL"


class Bridge(harness.ProgramTestCase):
    page = "bridge.html"

    def run_page(self):
        program = self.start(url_handler=True)
        return program, self.server.next_report("bridge")["results"]

    def test_the_app_page_gets_the_documented_results(self):
        program, results = self.run_page()
        ok = lambda value=None: {"ok": True, "value": value}
        error = lambda text: {"ok": False, "error": text}
        self.assertEqual(results["sync"], ok())
        self.assertEqual(results["sync array"], ok())
        self.assertEqual(
            results["sync bad"],
            error("invalid args `state` for command `sync_dock_playback_state`: invalid type: integer `1`, expected a boolean"),
        )
        self.assertEqual(
            results["sync missing"],
            error("invalid args `state` for command `sync_dock_playback_state`: command sync_dock_playback_state missing required key state"),
        )
        self.assertEqual(results["open url"], ok())
        self.assertEqual(results["open bad url"], error("Only http/https URLs are allowed"))
        self.assertEqual(results["update dialog"], ok())
        self.assertEqual(results["unknown"], error("Command no_such_command not found"))

        self.assertEqual(results["app version"], ok("1.0.13"))
        self.assertEqual(results["app listener"], error("Command register_listener not found"))
        self.assertEqual(results["window title"], ok("Tessaly"))
        self.assertEqual(results["window inner size"], ok({"width": 1200, "height": 800}))
        self.assertEqual(results["window close"], error(NOT_ALLOWED.format("plugin:window|close")))
        self.assertTrue(results["webview all"]["ok"], results["webview all"])
        self.assertEqual(results["webview devtools"], error("Command toggle_devtools not found"))
        self.assertEqual(results["path join"], ok("a/c"))
        self.assertTrue(results["image new"]["ok"], results["image new"])
        self.assertFalse(results["image decode"]["ok"])
        self.assertTrue(results["menu new"]["ok"], results["menu new"])
        self.assertEqual(results["opener ftp"], error("Not allowed to open url ftp://example.com/x"))
        self.assertEqual(results["tray"], error("plugin tray not found"))
        self.assertEqual(results["not granted"], error(NOT_ALLOWED.format("plugin:shell|execute")))
        self.assertEqual(results["event round trip"], {"n": 42})
        self.assertTrue(results["bridgeIsFrozen"])
        self.assertTrue(results["bridgeCannotBeReplaced"])

        # Only new-window links, and Ctrl- or Shift-clicks, of the four schemes are intercepted.
        self.assertEqual(
            results["clicks"],
            {
                "blank": True, "plainCtrl": True, "plainShift": True, "plain": False, "blankMeta": False,
                "blankAlt": False, "blankMiddle": False, "ftp": False, "mailCtrl": True,
            },
        )
        # The handlers start one by one, so they may append out of order.
        opened = program.opened_urls(at_least=5)
        self.assertEqual(
            sorted(opened),
            sorted([
                "https://example.com/opened",
                "https://example.com/from-blank-link",
                "http://localhost:3000/#section",
                "http://localhost:3000/#section",
                "mailto:someone@example.com",
            ]),
        )

    def test_a_dialog_answers_the_page_when_the_user_closes_it(self):
        self.start(page="dialog.html")
        self.server.next_report("asking")
        desktop = self.desktop()
        dialog = desktop.find_window("E2E question")
        # The page keeps running while the question is open.
        self.assertTrue(desktop.is_mapped(desktop.find_window("Tessaly")))
        desktop.request_close(dialog)
        self.assertEqual(self.server.next_report("answer")["answer"], {"ok": True, "value": False})

    def test_a_frame_inside_the_page_cannot_reach_the_shell(self):
        self.start()
        frame = self.server.next_report("frame")
        self.assertEqual(frame["ownBridge"], "undefined")
        self.assertEqual(frame["messageHandler"], "undefined")
        self.assertFalse(frame["topReachable"])
        self.assertFalse(frame["answered"])

    def test_a_page_of_another_origin_may_run_commands_but_no_service_operation(self):
        program = self.start(url_handler=True, page="navigate.html")
        results = self.server.next_report("bridge")["results"]
        for name, command, _ in CALLS:
            if command.startswith("plugin:"):
                self.assertEqual(results[name], {"ok": False, "error": NOT_ALLOWED.format(command)}, name)
        self.assertEqual(results["sync"], {"ok": True, "value": None})
        self.assertEqual(results["update dialog"], {"ok": True, "value": None})
        # Another origin opens the browser only from a click or key press.
        self.assertEqual(
            results["open url"], {"ok": False, "error": "Opening a URL from this page needs a click or key press"})
        self.assertEqual(results["unknown"], {"ok": False, "error": "Command no_such_command not found"})
        self.assertEqual(results["event round trip"], "no event")


def _calls():
    text = (harness.PAGES / "bridge_calls.js").read_text()
    body = text[text.index("[", text.index("=")) : text.rindex("]") + 1]
    # The list is written as JavaScript; it is close enough to JSON once keys are quoted.
    import re

    quoted = re.sub(r"([{,]\s*)([A-Za-z_]\w*)\s*:", r'\1"\2":', body).replace("'", '"')
    quoted = re.sub(r",\s*([\]}])", r"\1", quoted)
    return json.loads(quoted)


CALLS = _calls()

if __name__ == "__main__":
    unittest.main()
