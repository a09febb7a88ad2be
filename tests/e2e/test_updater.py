"""The updater's page operations in the real program: the service is there,
renders the configured endpoint for this machine and answers from its task."""
import platform
import unittest

import harness


class Updater(harness.ProgramTestCase):
    page = "updater.html"

    def test_the_page_reaches_the_updater(self):
        self.start()
        report = self.server.next_report("updater")
        results = report["results"]

        check = results["check through a dead proxy"]
        self.assertFalse(check["ok"], check)
        self.assertTrue(check["error"].startswith("error sending request for url (https://"), check)
        self.assertTrue(
            check["error"].endswith("/api/desktop/linux-{}/1.0.13)".format(platform.machine())), check
        )
        self.assertEqual(results["download unknown offer"], {"ok": False, "error": "update 4242 not found"})
        self.assertEqual(
            results["install without ids"],
            {"ok": False, "error": "invalid args `updateRid` for command `install`: command install missing required key updateRid"},
        )
        self.assertEqual(
            results["check with a smuggled header"],
            {"ok": False, "error": "invalid args `headers` for command `check`: invalid HTTP header `X-A`"},
        )
        self.assertEqual(report["events"], [])


if __name__ == "__main__":
    unittest.main()
