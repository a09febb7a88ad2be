"""tests/e2e/run-suite, which gives an end-to-end suite a desktop of its own: as
root, two suites at once each hold port 3000 and the single-instance socket and
still see the machine's /tmp; as another user, suites take turns."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
RUN_SUITE = SOURCE / "tests/e2e/run-suite"
sys.path.insert(0, str(SOURCE / "tests/e2e"))
from harness import PORT, SINGLE_INSTANCE_SOCKET  # noqa: E402

# Holds the port and the socket until the other suite holds them too, then
# notes when it started and ended.
SUITE = textwrap.dedent("""
    import os, socket, sys, time
    shared, me, other = sys.argv[1:4]
    started = time.monotonic()
    port = socket.socket()
    port.bind(("127.0.0.1", {port}))
    port.listen()
    if os.path.exists("{socket_path}"):
        os.unlink("{socket_path}")
    held = socket.socket(socket.AF_UNIX)
    held.bind("{socket_path}")
    open(os.path.join(shared, me), "w").close()
    deadline = time.monotonic() + float(sys.argv[4])
    while not os.path.exists(os.path.join(shared, other)) and time.monotonic() < deadline:
        time.sleep(0.05)
    with open(os.path.join(shared, me + ".times"), "w") as times:
        times.write(f"{{started}} {{time.monotonic()}}")
    os.unlink("{socket_path}")
""").format(port=PORT, socket_path=SINGLE_INSTANCE_SOCKET)


def namespaces_allowed():
    return os.geteuid() == 0 and subprocess.run(
        ["unshare", "--net", "--mount", "true"], stderr=subprocess.DEVNULL).returncode == 0


class RunSuite(unittest.TestCase):
    def setUp(self):
        self.shared = tempfile.mkdtemp(prefix="tessaly-run-suite-")
        self.addCleanup(shutil.rmtree, self.shared, ignore_errors=True)
        os.chmod(self.shared, 0o777)

    def start_two(self, prefix=(), wait_for_other=20):
        script = os.path.join(self.shared, "suite.py")
        with open(script, "w") as file:
            file.write(SUITE)
        return [subprocess.Popen([*prefix, sys.executable, str(RUN_SUITE), sys.executable, script, self.shared,
                                  me, other, str(wait_for_other)], stderr=subprocess.PIPE, text=True)
                for me, other in (("a", "b"), ("b", "a"))]

    def finish(self, suites):
        for suite in suites:
            _, err = suite.communicate(timeout=60)
            self.assertEqual(suite.returncode, 0, err)
        return [tuple(map(float, pathlib.Path(self.shared, f"{me}.times").read_text().split())) for me in "ab"]

    @unittest.skipUnless(namespaces_allowed(), "only root may give a suite its own loopback and /tmp")
    def test_as_root_two_suites_hold_the_port_and_the_socket_at_once_and_see_the_machines_tmp(self):
        # Each waits until the other holds the same port and socket path: both
        # finish only when both held them at the same time, in a /tmp where the
        # shared folder made outside is seen.
        (a_start, a_end), (b_start, b_end) = self.finish(self.start_two())
        self.assertLess(max(a_start, b_start), min(a_end, b_end))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("runuser"), "needs root to act as another user")
    def test_as_another_user_suites_take_turns(self):
        if subprocess.run(["runuser", "-u", "nobody", "--", "test", "-r", str(RUN_SUITE)]).returncode != 0:
            self.skipTest("nobody cannot read the checkout")
        # Nobody may make no namespaces: the second suite starts once the first
        # has ended, so neither sees the other within its short wait.
        (a_start, a_end), (b_start, b_end) = self.finish(
            self.start_two(prefix=("runuser", "-u", "nobody", "--"), wait_for_other=2))
        self.assertTrue(a_end <= b_start or b_end <= a_start, ((a_start, a_end), (b_start, b_end)))


if __name__ == "__main__":
    unittest.main()
