#!/usr/bin/python3
"""CPU cost of playback: tessaly against a bare GTK + WebKitGTK window.

Each program plays the same page from a server this script runs on
127.0.0.1:3000 into a private PulseAudio server with a null sink, first with
its window visible, then with the window unmapped (hidden). For each half the
script reads the CPU time (user + system) of every process of the program's
tree at the start and the end of a measuring window and reports CPU-seconds
per minute of playback per process: the UI process, WebKit's web process and
network process, and anything else. Chromium's app mode joins the rounds when
it is installed.

Programs alternate within a round (same page, same minute), so that ratios are
taken between runs that saw the same load on the machine. This is a report,
not a test: it exits 0 whatever the figures are, and non-zero only when it
cannot measure at all.
"""

import argparse
import contextlib
import datetime
import errno
import functools
import http.server
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import startup_memory as common

BENCH_DIR = Path(__file__).resolve().parent
REPO_DIR = BENCH_DIR.parent
# The sound server is the end-to-end tests' own, so that both start PulseAudio alike.
sys.path.insert(0, str(REPO_DIR / "tests" / "e2e"))
from harness import SoundServer  # noqa: E402

PAGES_DIR = BENCH_DIR / "playback"

HOST = "127.0.0.1"
PORT = 3000
URL = f"http://localhost:{PORT}/"

PAGES = (
    ("aac", "AAC file", "aac_file.html"),
    ("opus", "Opus/WebM", "opus_webm.html"),
    ("mse", "MSE AAC", "mse_aac.html"),
    ("session", "AAC file + Media Session", "media_session.html"),
)
KINDS = ("main", "web", "network", "other")
TICKS = os.sysconf("SC_CLK_TCK")

START_TIMEOUT = 60.0


# ---- audio and sound server --------------------------------------------------


def make_audio(folder, seconds):
    """Long enough files for a whole run: music-like stereo at 44.1 kHz."""
    source = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-ac", "2"]
    files = {
        "long.m4a": ["-c:a", "aac", "-b:a", "128k"],
        "long.webm": ["-c:a", "libopus", "-b:a", "128k"],
        "fragmented.mp4": ["-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov+default_base_moof"],
    }
    for name, encoder in files.items():
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *source, *encoder, str(folder / name)],
                       check=True, timeout=300)


class SessionBus:
    """A private D-Bus session bus, where the programs offer their media players."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            sys.exit("dbus-daemon did not start")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


# ---- page server -------------------------------------------------------------


class Handler(http.server.SimpleHTTPRequestHandler):
    state = None

    def translate_path(self, path):
        path = path.split("?", 1)[0]
        if path == "/":
            return str(PAGES_DIR / self.state["page"])
        if path.startswith("/audio/"):
            return str(self.state["audio"] / os.path.basename(path))
        return str(PAGES_DIR / os.path.basename(path))

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path != "/report":
            self.send_error(404)
            return
        with contextlib.suppress(ValueError):
            report = json.loads(body or b"null")
            report["at"] = time.monotonic()
            self.state["reports"].put(report)
        self.send_response(204)
        self.end_headers()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


class PageServer:
    def __init__(self, audio):
        self.state = {"page": "aac_file.html", "audio": audio, "reports": queue.Queue()}
        handler = type("BoundHandler", (Handler,), {"state": self.state})
        self.server = common._Server((HOST, PORT), functools.partial(handler, directory=str(PAGES_DIR)))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def serve(self, page):
        self.state["page"] = page
        self.drain()

    def drain(self):
        with contextlib.suppress(queue.Empty):
            while True:
                self.state["reports"].get_nowait()

    def wait_for(self, condition, timeout):
        """The first report that meets `condition`; an error report ends the wait."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                report = self.state["reports"].get(timeout=0.2)
            except queue.Empty:
                continue
            if report.get("kind") == "error":
                raise RuntimeError("the page failed: " + str(report.get("message")))
            if condition(report):
                return report
        return None

    def last_report(self):
        last = None
        with contextlib.suppress(queue.Empty):
            while True:
                report = self.state["reports"].get_nowait()
                if report.get("kind") == "error":
                    raise RuntimeError("the page failed: " + str(report.get("message")))
                last = report
        return last

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---- processes ---------------------------------------------------------------


def cpu_ticks(pid):
    """utime + stime of a live process, or None."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def chromium_kind(pid):
    try:
        arguments = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return "other"
    for argument in arguments:
        if argument.startswith(b"--type="):
            kind = argument[7:].decode()
            return {"renderer": "web", "utility": "network"}.get(kind, "other")
    return "main"


def tree_ticks(root, kind_of):
    """{pid: (kind, ticks)} over the program's tree now."""
    sample = {}
    for pid in common.process_tree(root):
        ticks = cpu_ticks(pid)
        if ticks is not None:
            sample[pid] = (kind_of(pid), ticks)
    return sample


def cpu_per_minute(before, after, seconds):
    """CPU-seconds per minute by kind, over the processes alive at both ends."""
    spent = dict.fromkeys(KINDS, 0.0)
    for pid, (kind, ticks) in after.items():
        if pid in before:
            spent[kind] += (ticks - before[pid][1]) / TICKS
    return {kind: value * 60.0 / seconds for kind, value in spent.items()}


def pss_by_kind(root, kind_of):
    pss = dict.fromkeys(KINDS, 0)
    for pid in common.process_tree(root):
        pss[kind_of(pid)] += common.pss_kib(pid) or 0
    return pss


def windows_of(pid, env):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                          env=env, capture_output=True, text=True, timeout=10)
    return done.stdout.split()


# ---- one run -----------------------------------------------------------------


class Program:
    def __init__(self, name, argv, kind_of=None, env=None):
        self.name = name
        self.argv = argv
        self.kind_of = kind_of
        self.env = env or {}


def run_once(program, page, server, x_display, sound, bus, settle, seconds):
    """Plays `page` in `program`: measures `seconds` visible, then `seconds`
    hidden. Returns {"visible": {kind: cpu/min}, "hidden": {...}} or an error."""
    profile = Path(tempfile.mkdtemp(prefix="tessaly-bench-"))
    env = dict(os.environ, DISPLAY=x_display, HOME=str(profile / "home"), **sound.env(), **bus.env())
    for variable, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state")):
        env[variable] = str(profile / sub)
    for sub in ("home", "data", "cache", "config", "state"):
        (profile / sub).mkdir()
    for name, value in program.env.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    argv = [part.replace("{profile}", str(profile)) for part in program.argv]
    result = {"program": program.name, "page": page[0], "error": None}
    server.serve(page[2])
    log_path = profile / "output.log"
    with open(log_path, "wb") as log:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    main_pid = process.pid
    kind_of = program.kind_of or (lambda pid: common.process_kind(pid, main_pid))
    known = {}
    try:
        if not server.wait_for(lambda report: report["kind"] == "playing", START_TIMEOUT):
            raise RuntimeError("playback did not start")
        for half in ("visible", "hidden"):
            if half == "hidden":
                for window in windows_of(main_pid, env):
                    subprocess.run(["xdotool", "windowunmap", "--sync", window], env=env, timeout=10)
                if not server.wait_for(lambda report: report["visibility"] == "hidden", 15):
                    raise RuntimeError("the page did not become hidden")
            time.sleep(settle)
            server.last_report()
            known.update(common.process_tree(main_pid))
            before, started = tree_ticks(main_pid, kind_of), time.monotonic()
            time.sleep(seconds)
            after, ended = tree_ticks(main_pid, kind_of), time.monotonic()
            known.update(common.process_tree(main_pid))
            # The page reports where it is every few seconds; playback that
            # stalled would make any figure meaningless.
            last = server.last_report()
            if last is None or last["paused"]:
                raise RuntimeError(f"playback stopped while {half}")
            result[half] = cpu_per_minute(before, after, ended - started)
            result[half + "_visibility"] = last["visibility"]
            result[half + "_pss_kib"] = pss_by_kind(main_pid, kind_of)
    except RuntimeError as error:
        result["error"] = str(error)
    finally:
        leftovers = common.stop_tree(process, known)
        if leftovers:
            result["error"] = (result["error"] + "; " if result["error"] else "") + leftovers
        if result["error"]:
            result["log_tail"] = log_path.read_bytes()[-1500:].decode(errors="replace").strip()
        shutil.rmtree(profile, ignore_errors=True)
    return result


# ---- report ------------------------------------------------------------------


def total(figures):
    return sum(figures.values())


def print_run(result):
    line = f"  {result['program']:<10} {result['page']:<8}"
    for half in ("visible", "hidden"):
        if half in result:
            parts = " ".join(f"{kind} {value:.2f}" for kind, value in result[half].items() if value >= 0.005)
            line += f"  {half} {total(result[half]):5.2f} ({parts})"
    if result["error"]:
        line += f"  [{result['error']}]"
    print(line, flush=True)
    if result["error"] and result.get("log_tail"):
        print("      " + result["log_tail"].replace("\n", "\n      "), flush=True)


def print_report(results, names):
    """Medians of CPU-s per minute per program, page and half, and the medians
    of the same-round ratios against the reference."""
    print()
    print("CPU-seconds per minute of playback (medians over rounds; whole process tree, then per process)")
    for half in ("visible", "hidden"):
        print(f"\n  {half}")
        header = f"  {'page':<26}" + "".join(f"{name:>14}" for name in names)
        header += "".join(f"{name + '/ref':>18}" for name in names if name != "reference")
        print(header)
        for key, label, _ in PAGES:
            row = f"  {label:<26}"
            for name in names:
                values = [total(r[half]) for r in results if r["program"] == name and r["page"] == key and half in r]
                row += f"{statistics.median(values):>14.2f}" if values else f"{'-':>14}"
            for name in names:
                if name == "reference":
                    continue
                ratios = []
                for round_index in {r["round"] for r in results}:
                    ours = [r for r in results if r["round"] == round_index and r["program"] == name
                            and r["page"] == key and half in r]
                    base = [r for r in results if r["round"] == round_index and r["program"] == "reference"
                            and r["page"] == key and half in r]
                    if ours and base and total(base[0][half]) > 0:
                        ratios.append(total(ours[0][half]) / total(base[0][half]))
                row += f"{statistics.median(ratios):>17.2f}x" if ratios else f"{'-':>18}"
            print(row)
        print(f"\n  {half}, per process (main / web / network / other)")
        for key, label, _ in PAGES:
            row = f"  {label:<26}"
            for name in names:
                runs = [r[half] for r in results if r["program"] == name and r["page"] == key and half in r]
                if runs:
                    parts = "/".join(f"{statistics.median([run[kind] for run in runs]):.2f}" for kind in KINDS)
                    row += f"  {name} {parts}"
            print(row)
    print("\n  PSS at the end of the visible half, MiB (medians; main / web / network / other)")
    for key, label, _ in PAGES:
        row = f"  {label:<26}"
        for name in names:
            runs = [r["visible_pss_kib"] for r in results if r["program"] == name and r["page"] == key
                    and "visible_pss_kib" in r]
            if runs:
                parts = "/".join(f"{statistics.median([run[kind] for run in runs]) / 1024:.1f}" for kind in KINDS)
                row += f"  {name} {parts}"
        print(row)


# ---- main --------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=15.0,
                        help="seconds measured per half (visible, hidden) of each run (default 15)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after playback starts or the window hides before measuring (default 3)")
    parser.add_argument("--rounds", type=int, default=1, help="rounds over every page and program (default 1)")
    parser.add_argument("--pages", default=",".join(key for key, _, _ in PAGES),
                        help="pages to play, of " + ", ".join(key for key, _, _ in PAGES))
    parser.add_argument("--tessaly", type=Path, default=REPO_DIR / "build/dev/src/tessaly",
                        help="tessaly development build (default build/dev/src/tessaly)")
    parser.add_argument("--reference", type=Path, default=REPO_DIR / "build/dev/bench/tessaly_bench_reference",
                        help="reference program (default build/dev/bench/tessaly_bench_reference)")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "",
                        help="Chromium for its app mode (default: chromium on PATH, if any); '' for none")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME:VAR=VALUE",
                        help="also run tessaly as NAME with VAR=VALUE in its environment (repeatable; "
                             "VAR= with no value removes it)")
    parser.add_argument("--no-reference", action="store_true", help="leave the bare window out")
    parser.add_argument("--output", default=str(BENCH_DIR / "results"),
                        help="directory for the JSON record of the runs (default bench/results); '' for none")
    args = parser.parse_args()
    pages = [page for page in PAGES if page[0] in args.pages.split(",")]
    if not pages or args.rounds < 1 or args.seconds <= 0:
        parser.error("nothing to measure")
    for tool in ("ffmpeg", "pulseaudio", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps)")

    programs = [Program("tessaly", [str(args.tessaly.resolve())])]
    for variant in args.variant:
        name, _, assignment = variant.partition(":")
        variable, _, value = assignment.partition("=")
        programs.append(Program(name, [str(args.tessaly.resolve())], env={variable: value or None}))
    if not args.no_reference:
        programs.append(Program("reference", [str(args.reference.resolve()), "--autoplay", URL]))
    if args.chromium:
        programs.append(Program(
            "chromium",
            [args.chromium, f"--app={URL}", "--user-data-dir={profile}/chromium", "--no-first-run",
             "--autoplay-policy=no-user-gesture-required", "--password-store=basic"],
            kind_of=chromium_kind))
    for program in programs:
        if not os.access(program.argv[0], os.X_OK):
            sys.exit(f"not found or not executable: {program.argv[0]}")

    audio = Path(tempfile.mkdtemp(prefix="tessaly-bench-audio-"))
    length = int(args.settle * 2 + args.seconds * 2 + START_TIMEOUT + 30)
    print(f"making {length} s of audio in each format...", flush=True)
    make_audio(audio, length)
    try:
        server = PageServer(audio)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            sys.exit(f"{HOST}:{PORT} is in use; stop what listens there and run again")
        raise
    try:
        sound = SoundServer(sink_name="tessaly_bench")
    except (RuntimeError, AssertionError) as error:
        server.close()
        shutil.rmtree(audio, ignore_errors=True)
        sys.exit(f"no sound server: {error}")
    bus = SessionBus()
    common.become_subreaper()
    results = []
    names = [program.name for program in programs]
    try:
        with common.display() as (x_display, _):
            print(f"display {x_display}; {args.rounds} round(s); {args.seconds:g} s visible and {args.seconds:g} s "
                  f"hidden per run; programs {', '.join(names)}")
            print("load average %.2f %.2f %.2f on %d CPUs" % (*os.getloadavg(), os.cpu_count() or 0), flush=True)
            for round_index in range(args.rounds):
                print(f"round {round_index + 1}", flush=True)
                for page in pages:
                    # Alternate who goes first, so that drift lands on both sides.
                    order = programs if round_index % 2 == 0 else list(reversed(programs))
                    for program in order:
                        result = run_once(program, page, server, x_display, sound, bus, args.settle,
                                          args.seconds)
                        result["round"] = round_index
                        results.append(result)
                        print_run(result)
            print("load average %.2f %.2f %.2f" % os.getloadavg())
    except KeyboardInterrupt:
        print("interrupted; reporting what was measured")
    finally:
        bus.close()
        sound.close()
        server.close()
        shutil.rmtree(audio, ignore_errors=True)
    print_report(results, names)
    if args.output:
        folder = Path(args.output)
        folder.mkdir(parents=True, exist_ok=True)
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        path = folder / f"playback-{stamp}.json"
        path.write_text(json.dumps({"args": {k: str(v) for k, v in vars(args).items()}, "runs": results}, indent=1))
        print(f"\nrecord: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
