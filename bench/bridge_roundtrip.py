#!/usr/bin/python3
"""Round-trip time of a trivial command from the page to the shell and back.

Serves bench/page/bridge.html at http://localhost:3000/, starts the development
build on it (under its own Xvfb when there is no display), and prints the
median and 99th percentile of 10,000 sequential calls of
sync_dock_playback_state, and the calls per second. WebKit gives pages a
millisecond clock only, so the calls are timed in batches of 20 and the
figures are of the batches' mean times per call. A report, not a test.
"""
import argparse
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

BENCH = Path(__file__).resolve().parent
TARGET_MEDIAN_MS = 0.5


def serve(results):
    page = (BENCH / "page" / "bridge.html").read_bytes()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            results.put(json.loads(body))
            self.send_response(204)
            self.end_headers()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 3000), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tessaly", default=str(BENCH.parent / "build/dev/src/tessaly"))
    args = parser.parse_args()
    if not os.path.exists(args.tessaly):
        sys.exit(f"no program at {args.tessaly}; build it with `make build`")

    results = queue.Queue()
    try:
        server = serve(results)
    except OSError as error:
        sys.exit(f"cannot listen on 127.0.0.1:3000: {error}")

    home = tempfile.mkdtemp(prefix="tessaly-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache")
    command = [args.tessaly]
    if not env.get("DISPLAY"):
        command = ["xvfb-run", "--auto-servernum", "--server-args=-screen 0 1920x1080x24"] + command
    program = subprocess.Popen(command, env=env, start_new_session=True)
    try:
        result = results.get(timeout=300)
    finally:
        os.killpg(program.pid, signal.SIGTERM)
        program.wait()
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)

    per_second = result["calls"] / (result["total"] / 1000)
    verdict = "PASS" if result["median"] < TARGET_MEDIAN_MS else "FAIL"
    print(f"{result['calls']} sequential calls of sync_dock_playback_state, timed in batches of {result['batch']}")
    print(f"  median  {result['median']:.3f} ms   target < {TARGET_MEDIAN_MS} ms   {verdict}")
    print(f"  p99     {result['p99']:.3f} ms")
    print(f"  max     {result['max']:.3f} ms (of a batch's mean)")
    print(f"  {per_second:,.0f} calls per second")


if __name__ == "__main__":
    main()
