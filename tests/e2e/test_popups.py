"""Pop-ups a page opens from a click, such as an identity provider's sign-in:
a real click (xdotool) opens a second window that shares the session with
the page, window.opener reaches the page, window.close() really closes it,
and the pop-up has no service operations. Without a click, or for an
address other than http or https, nothing opens."""
import os
import subprocess
import time
import unittest

import harness

POPUP_TITLE = "Provider sign-in"


class Popups(harness.ProgramTestCase):
    page = "popup.html"

    def setUp(self):
        self.server.discard_reports()

    def open_main(self):
        program = self.start()
        desktop = self.desktop()
        main = desktop.find_window("Tessaly")
        ready = self.server.next_report("ready")
        return program, desktop, main, ready

    def test_a_click_opens_a_pop_up_that_talks_to_its_opener_and_closes(self):
        program, desktop, main, ready = self.open_main()
        self.assertFalse(ready["openedWithoutClick"])
        # Nothing opened without the click.
        with self.assertRaises(AssertionError):
            desktop.find_window(POPUP_TITLE, timeout=1)

        harness.click(main, 150, 30)
        self.assertEqual(self.server.next_report("opened"), {"kind": "opened", "which": "signin", "opened": True})
        popup = desktop.find_window(POPUP_TITLE)
        # The pop-up posts to its opener before it reports, and the two pages'
        # reports reach the server in either order.
        reports = {}
        while len(reports) < 2:
            report = self.server.next_report(("child", "message"))
            reports[report["kind"]] = report
        child = reports["child"]
        self.assertTrue(child["hasOpener"])
        # A pop-up is not "main": service operations are refused.
        self.assertEqual(child["call"], {"ok": False, "error": "Command plugin:window|title not allowed by ACL"})
        # The size asked for, within the screen.
        self.assertEqual((child["width"], child["height"]), (500, 400))
        self.assertEqual(reports["message"], {"kind": "message", "data": "signed-in", "origin": "http://localhost:3000"})
        shot = os.environ.get("TESSALY_POPUP_SCREENSHOT")
        if shot:
            # Once the pop-up has drawn its page.
            desktop.wait_until(lambda: desktop.is_mapped(popup), what="the pop-up to show")
            time.sleep(1)
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)

        # window.close() from the pop-up's own button closes it for good.
        harness.click(popup, 150, 30)
        desktop.wait_until(lambda: not self.window_exists(desktop, popup), what="the pop-up to close")
        self.assertTrue(desktop.is_mapped(main))
        self.assertTrue(program.running())

    def window_exists(self, desktop, window):
        try:
            return desktop.is_mapped(window)
        except Exception:
            return False

    def test_the_user_closing_a_pop_up_closes_it(self):
        program, desktop, main, _ = self.open_main()
        harness.click(main, 150, 30)
        popup = desktop.find_window(POPUP_TITLE)
        desktop.request_close(popup)
        desktop.wait_until(lambda: not self.window_exists(desktop, popup), what="the pop-up to close")
        self.assertTrue(desktop.is_mapped(main))
        # The program still answers and can open another.
        harness.click(main, 150, 30)
        desktop.find_window(POPUP_TITLE)
        self.assertTrue(program.running())

    def test_script_and_file_pop_ups_open_nothing(self):
        _, desktop, main, _ = self.open_main()
        for which, y in (("javascript", 110), ("file", 190)):
            with self.subTest(which=which):
                harness.click(main, 150, y)
                self.assertEqual(self.server.next_report("opened"), {"kind": "opened", "which": which, "opened": False})
        titles = {desktop.title(w) for w in desktop.root.query_tree().children if desktop.is_mapped(w)}
        self.assertNotIn(POPUP_TITLE, titles)
        self.assertEqual([t for t in titles if t and t.startswith(("file:", "javascript:"))], [])


if __name__ == "__main__":
    unittest.main()
