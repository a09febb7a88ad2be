#!/usr/bin/python3
"""Startup time and memory of tessaly against a bare GTK + WebKit program.

Both programs load the same page from a server this script runs on
127.0.0.1:3000. The page POSTs /loaded from its load handler; the startup time
is from just before the program is started to the server receiving that
request. Memory is the sum of PSS over the program and all its descendants
(the WebKit web and network processes) after a few seconds of idle.

Runs alternate between the two programs so that drift on the machine (other
load, thermal, caches) spreads over both sides. Each run gets fresh HOME and
XDG directories so that neither side starts with a warm WebKit cache.

This is a report, not a test: it exits 0 whatever the figures are. It exits
non-zero only when it cannot measure at all (missing program, busy port).
"""

import argparse
import contextlib
import ctypes
import datetime
import errno
import functools
import http.server
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
REPO_DIR = BENCH_DIR.parent
PAGE_DIR = BENCH_DIR / "page"

HOST = "127.0.0.1"
PORT = 3000
# tessaly's development build always loads this address; the reference is
# given the same one so that both resolve and fetch identically.
URL = f"http://localhost:{PORT}/"

STARTUP_TARGET = 1.15
MEMORY_TARGET = 1.10

LOAD_TIMEOUT = 60.0
EXIT_TIMEOUT = 10.0
CHILD_EXIT_TIMEOUT = 5.0

PR_SET_CHILD_SUBREAPER = 36


# ---- page server ----------------------------------------------------------


class PageHandler(http.server.SimpleHTTPRequestHandler):
    loaded: "queue.Queue[float]"

    def do_POST(self):
        arrived = time.monotonic()
        if self.path.split("?", 1)[0] != "/loaded":
            self.send_error(404)
            return
        self.loaded.put(arrived)
        self.send_response(204)
        self.end_headers()

    def end_headers(self):
        # Fresh profile directories already keep the disk cache cold; this
        # also keeps any in-memory cache out of the picture.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


class _Server(http.server.ThreadingHTTPServer):
    # Lets a run follow straight after the last one's sockets in TIME_WAIT;
    # a port with a live listener still refuses the bind.
    allow_reuse_address = True
    daemon_threads = True


class PageServer:
    def __init__(self):
        self.loaded: "queue.Queue[float]" = queue.Queue()
        handler = type("Handler", (PageHandler,), {"loaded": self.loaded})
        handler = functools.partial(handler, directory=str(PAGE_DIR))
        self.server = _Server((HOST, PORT), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, name="page-server", daemon=True)
        self.thread.start()

    def drain(self):
        while True:
            try:
                self.loaded.get_nowait()
            except queue.Empty:
                return

    def wait_loaded(self, timeout):
        try:
            return self.loaded.get(timeout=timeout)
        except queue.Empty:
            return None

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---- processes --------------------------------------------------------------


def read_stat(pid):
    """(ppid, pgid, state, start time) of a process, or None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The command name is in parentheses and may itself contain them.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[2]), fields[0], int(fields[19])


def all_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def process_tree(root):
    """The root and all its live descendants, as {pid: start time}."""
    stats = {pid: read_stat(pid) for pid in all_pids()}
    children = {}
    for pid, stat in stats.items():
        if stat:
            children.setdefault(stat[0], []).append(pid)
    tree = {}
    pending = [root]
    while pending:
        pid = pending.pop()
        stat = stats.get(pid)
        if not stat or stat[2] == "Z":
            continue
        tree[pid] = stat[3]
        pending.extend(children.get(pid, []))
    return tree


def group_members(pgid):
    """Live processes in a process group, as {pid: start time}."""
    members = {}
    for pid in all_pids():
        stat = read_stat(pid)
        if stat and stat[1] == pgid and stat[2] != "Z":
            members[pid] = stat[3]
    return members


def same_process(pid, start_time):
    stat = read_stat(pid)
    return stat is not None and stat[3] == start_time


def alive(pid, start_time):
    stat = read_stat(pid)
    return stat is not None and stat[3] == start_time and stat[2] != "Z"


def reap(pid):
    """Collect an exited child (orphans become ours through the subreaper)."""
    with contextlib.suppress(ChildProcessError, OSError):
        os.waitpid(pid, os.WNOHANG)


def send(pid, start_time, sig):
    if same_process(pid, start_time):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, sig)


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def process_kind(pid, main_pid):
    if pid == main_pid:
        return "main"
    try:
        name = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        name = ""
    if name.startswith("WebKitWebProcess"):
        return "web"
    if name.startswith("WebKitNetworkProcess"):
        return "network"
    return "other"


def become_subreaper():
    """Make orphaned WebKit processes our children, so none escapes the
    clean-up and none is left as a zombie that nobody reaps."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


# ---- display ----------------------------------------------------------------


@contextlib.contextmanager
def display():
    """Yields the X display to use: DISPLAY if set, else a private Xvfb."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"], None
        return
    if not shutil.which("Xvfb"):
        sys.exit("DISPLAY is unset and Xvfb is not installed")
    read_end, write_end = os.pipe()
    # -displayfd lets Xvfb pick a free display number itself and tell us.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            sys.exit("Xvfb did not start")
        yield f":{number.strip().decode()}", "Xvfb"
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


# ---- one run ----------------------------------------------------------------


class Program:
    def __init__(self, name, argv):
        self.name = name
        self.argv = argv


def run_once(program, server, x_display, idle):
    """Starts the program, times its first load, measures its memory after
    `idle` seconds, and stops it with its whole tree. Returns a result dict."""
    profile = Path(tempfile.mkdtemp(prefix="tessaly-bench-"))
    env = dict(os.environ)
    env["DISPLAY"] = x_display
    env["HOME"] = str(profile / "home")
    for variable, sub in (
        ("XDG_DATA_HOME", "data"),
        ("XDG_CACHE_HOME", "cache"),
        ("XDG_CONFIG_HOME", "config"),
        ("XDG_STATE_HOME", "state"),
    ):
        env[variable] = str(profile / sub)
    for sub in ("home", "data", "cache", "config", "state"):
        (profile / sub).mkdir()
    log_path = profile / "output.log"

    result = {"program": program.name, "startup_s": None, "pss_kib": None, "breakdown": {}, "error": None}
    server.drain()
    with open(log_path, "wb") as log:
        started = time.monotonic()
        process = subprocess.Popen(
            program.argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)
    known = {}
    try:
        loaded = None
        deadline = started + LOAD_TIMEOUT
        while loaded is None and time.monotonic() < deadline:
            loaded = server.wait_loaded(timeout=0.2)
            if loaded is None and process.poll() is not None:
                break
        if loaded is None:
            if process.poll() is not None:
                result["error"] = f"exited with status {process.returncode} before the page loaded"
            else:
                result["error"] = f"page did not load within {LOAD_TIMEOUT:.0f} s"
        else:
            result["startup_s"] = loaded - started
            time.sleep(max(0.0, loaded + idle - time.monotonic()))
            if process.poll() is not None:
                result["error"] = f"exited with status {process.returncode} while idle"
            else:
                tree = process_tree(process.pid)
                known.update(tree)
                total = 0
                breakdown = {}
                for pid in tree:
                    pss = pss_kib(pid)
                    if pss is None:
                        continue
                    kind = process_kind(pid, process.pid)
                    breakdown[kind] = breakdown.get(kind, 0) + pss
                    total += pss
                result["pss_kib"] = total
                result["breakdown"] = breakdown
                result["processes"] = len(tree)
    finally:
        leftovers = stop_tree(process, known)
        if leftovers:
            result["error"] = (result["error"] + "; " if result["error"] else "") + leftovers
        if result["error"]:
            tail = log_path.read_bytes()[-2000:].decode(errors="replace").strip()
            if tail:
                result["log_tail"] = tail
        shutil.rmtree(profile, ignore_errors=True)
    return result


def stop_tree(process, known):
    """SIGTERM, wait, SIGKILL if need be; then make sure every process of the
    run, and any WebKit child it left, is gone and reaped. Returns a note on
    anything that had to be forced, or ''."""
    notes = []
    known = dict(known)
    known.update(process_tree(process.pid))
    known.update(group_members(process.pid))

    # A program that exited by itself has already been reported by the run.
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=EXIT_TIMEOUT)
            if process.returncode != 0:
                notes.append(f"exit status {process.returncode} on SIGTERM")
        except subprocess.TimeoutExpired:
            notes.append(f"did not exit within {EXIT_TIMEOUT:.0f} s of SIGTERM, killed")
            process.kill()
            process.wait()

    # The WebKit processes end on their own once the main process has gone;
    # give them a moment, then force them. Anything left in the run's process
    # group counts too, in case it was started after the last look at the tree.
    children = {pid: start for pid, start in known.items() if pid != process.pid}
    children.update({pid: start for pid, start in group_members(process.pid).items() if pid != process.pid})
    deadline = time.monotonic() + CHILD_EXIT_TIMEOUT
    while True:
        for pid in children:
            reap(pid)
        remaining = {pid: start for pid, start in children.items() if alive(pid, start)}
        if not remaining or time.monotonic() >= deadline:
            break
        time.sleep(0.05)
    if remaining:
        notes.append(f"{len(remaining)} child process(es) outlived the program, killed")
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid, start in remaining.items():
                send(pid, start, sig)
            time.sleep(0.5)
            for pid in remaining:
                reap(pid)
            remaining = {pid: start for pid, start in remaining.items() if alive(pid, start)}
            if not remaining:
                break
    if remaining:
        notes.append(f"could not end pids {sorted(remaining)}")
    return "; ".join(notes)


# ---- report -----------------------------------------------------------------


def mib(kib):
    return kib / 1024


def summarize(results, name):
    ok = [r for r in results if r["program"] == name and r["startup_s"] is not None]
    startup = [r["startup_s"] for r in ok]
    memory = [r["pss_kib"] for r in ok if r["pss_kib"] is not None]
    return {
        "runs": len([r for r in results if r["program"] == name]),
        "ok": len(ok),
        "startup_median_s": statistics.median(startup) if startup else None,
        "startup_min_s": min(startup) if startup else None,
        "startup_max_s": max(startup) if startup else None,
        "pss_median_kib": statistics.median(memory) if memory else None,
        "pss_min_kib": min(memory) if memory else None,
        "pss_max_kib": max(memory) if memory else None,
        "breakdown_median_kib": {
            kind: statistics.median([r["breakdown"].get(kind, 0) for r in ok if r["pss_kib"] is not None])
            for kind in ("main", "web", "network", "other")
        } if memory else {},
    }


def format_run(index, result):
    line = f"  run {index:>2}  {result['program']:<9}"
    if result["startup_s"] is not None:
        line += f"  startup {result['startup_s'] * 1000:7.0f} ms"
    if result["pss_kib"] is not None:
        parts = " + ".join(
            f"{kind} {mib(result['breakdown'][kind]):.1f}"
            for kind in ("main", "web", "network", "other") if result["breakdown"].get(kind))
        line += f"  PSS {mib(result['pss_kib']):7.1f} MiB ({parts}; {result['processes']} processes)"
    if result["error"]:
        line += f"  [{result['error']}]"
    return line


def ratio_line(label, tessaly, reference, target, unit_format):
    if tessaly is None or reference is None:
        return f"  {label:<8} n/a (no successful runs on one side)"
    ratio = tessaly / reference
    verdict = "PASS" if ratio <= target else "FAIL"
    return (f"  {label:<8} {unit_format(tessaly)} / {unit_format(reference)} = {ratio:.3f}x"
            f"   target <= {target:.2f}x   {verdict}")


def print_report(summary_t, summary_r):
    def ms(value):
        return "-" if value is None else f"{value * 1000:.0f} ms"

    def mb(value):
        return "-" if value is None else f"{mib(value):.1f} MiB"

    rows = [("tessaly", summary_t), ("reference", summary_r)]
    print()
    print(f"  {'program':<10} {'ok/runs':>8} {'startup median':>15} {'(min-max)':>17} "
          f"{'PSS median':>12} {'(min-max)':>21}")
    for name, s in rows:
        span_t = "-" if s["startup_min_s"] is None else \
            f"{s['startup_min_s'] * 1000:.0f}-{s['startup_max_s'] * 1000:.0f} ms"
        span_m = "-" if s["pss_min_kib"] is None else \
            f"{mib(s['pss_min_kib']):.1f}-{mib(s['pss_max_kib']):.1f} MiB"
        print(f"  {name:<10} {s['ok']:>3}/{s['runs']:<4} {ms(s['startup_median_s']):>15} {span_t:>17} "
              f"{mb(s['pss_median_kib']):>12} {span_m:>21}")
    for name, s in rows:
        if s["breakdown_median_kib"]:
            parts = ", ".join(f"{kind} {mib(value):.1f}" for kind, value in s["breakdown_median_kib"].items() if value)
            print(f"  {name} PSS by process (medians, MiB): {parts}")
    print()
    print("  ratio tessaly / reference (medians):")
    print(ratio_line("startup", summary_t["startup_median_s"], summary_r["startup_median_s"], STARTUP_TARGET, ms))
    print(ratio_line("memory", summary_t["pss_median_kib"], summary_r["pss_median_kib"], MEMORY_TARGET, mb))


# ---- main -------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each program (default 5)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured runs of each program first, to warm the file cache (default 1)")
    parser.add_argument("--idle", type=float, default=5.0,
                        help="seconds of idle after the load before memory is read (default 5)")
    parser.add_argument("--tessaly", type=Path, default=REPO_DIR / "build/dev/src/tessaly",
                        help="tessaly development build (default build/dev/src/tessaly)")
    parser.add_argument("--reference", type=Path, default=REPO_DIR / "build/dev/bench/tessaly_bench_reference",
                        help="reference program (default build/dev/bench/tessaly_bench_reference)")
    parser.add_argument("--output", default=str(BENCH_DIR / "results"),
                        help="directory for the JSON record of the runs (default bench/results); '' for none")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    for path, hint in ((args.tessaly, "ninja -C build/dev tessaly"),
                       (args.reference, "cmake --build build/dev --target tessaly_bench_reference")):
        if not os.access(path, os.X_OK):
            sys.exit(f"not found or not executable: {path}\n  build it with: {hint}")

    programs = [
        Program("tessaly", [str(args.tessaly.resolve())]),
        Program("reference", [str(args.reference.resolve()), URL]),
    ]

    try:
        server = PageServer()
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            sys.exit(f"{HOST}:{PORT} is in use (a development server?); stop it and run again: "
                     "tessaly always loads http://localhost:3000/")
        raise

    subreaper = become_subreaper()
    results = []
    interrupted = False
    try:
        with display() as (x_display, started_by):
            print(f"display {x_display}" + (f" ({started_by} started for this run)" if started_by else ""))
            print(f"page    {URL} from {PAGE_DIR.relative_to(REPO_DIR)}")
            print(f"tessaly   {programs[0].argv[0]}")
            print(f"reference {programs[1].argv[0]}")
            print(f"{args.warmup} warm-up and {args.runs} measured run(s) each, alternating; "
                  f"memory read {args.idle:g} s after load")
            # Other work on the machine skews startup times the most; say how
            # busy it was so a reader can judge the figures.
            print("load average %.2f %.2f %.2f on %d CPUs" % (*os.getloadavg(), os.cpu_count() or 0))
            if not subreaper:
                print("note: could not become a child subreaper; orphaned WebKit processes are still killed")
            sys.stdout.flush()

            for _ in range(args.warmup):
                for program in programs:
                    warm = run_once(program, server, x_display, idle=0.5)
                    if warm["error"]:
                        print(format_run(0, warm) + "  (warm-up)")
            print()
            index = 0
            for _ in range(args.runs):
                for program in programs:
                    index += 1
                    result = run_once(program, server, x_display, args.idle)
                    results.append(result)
                    print(format_run(index, result), flush=True)
                    if result.get("log_tail"):
                        print("      " + result["log_tail"].replace("\n", "\n      "))
    except KeyboardInterrupt:
        interrupted = True
        print("\ninterrupted; reporting the runs so far")
    finally:
        server.close()

    summary_t = summarize(results, "tessaly")
    summary_r = summarize(results, "reference")
    print_report(summary_t, summary_r)
    print("\n  load average at the end %.2f %.2f %.2f" % os.getloadavg())

    if args.output and results:
        output = Path(args.output)
        output.mkdir(parents=True, exist_ok=True)
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
        record = output / f"startup_memory-{stamp}.json"
        record.write_text(json.dumps({
            "when": stamp,
            "runs": args.runs,
            "warmup": args.warmup,
            "idle_s": args.idle,
            "targets": {"startup": STARTUP_TARGET, "memory": MEMORY_TARGET},
            "programs": {p.name: p.argv for p in programs},
            "summary": {"tessaly": summary_t, "reference": summary_r},
            "results": results,
            "interrupted": interrupted,
        }, indent=2) + "\n")
        print(f"\n  record: {record}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
