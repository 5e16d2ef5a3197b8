#!/usr/bin/env python3
"""Start-up of korvale-launcher against a minimal WebKitGTK window, under Xvfb.

Each run starts one program on the benchmark's display and watches the display's frame buffer
(Xvfb keeps it in a file, -fbdir) until nothing has changed for --settle seconds. Two times are
taken from just before the program is started: to its first frame, the first screen whose mean
brightness passes half (the light page over most of the screen, where the window shows a dark
background until its page paints), and to its final picture, the first moment the screen showed
what it finally shows: for the launcher, the catalogue's cards in the page's own typeface; for
the minimal window, its static page. Memory is read once the screen has settled: the resident
size (RSS) of the program and of all its processes (WebKit's web and network processes are its
children), and their proportional size (PSS), which counts shared pages once.

Both programs run with KORVALE_STARTUP_TRACE=1 and write their start-up trace to standard error;
the script prints the launcher's steps for one run and each step's median.

The launcher needs the demo build (cmake --preset demo && cmake --build --preset demo): this
script serves its demo download server on 127.0.0.1 and copies its demo prefix for the run.
With --no-network the whole benchmark runs again inside a new network namespace whose only
interface is the loopback (unshare -n, as root).
"""
import argparse
import mmap
import os
import secrets
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SCREEN = (1280, 860)
POLL_SECONDS = 0.01
# The start of each line of the launcher's start-up trace (KORVALE_STARTUP_TRACE=1).
TRACE_PREFIX = "startup-trace:"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(REPO / "build" / "demo"),
                        help="the demo build folder (default build/demo)")
    parser.add_argument("--launcher", help="the launcher program (default: the demo build's)")
    parser.add_argument("--minimal", help="the minimal window program (default: the demo build's)")
    parser.add_argument("--compare", help="a second launcher program, measured in the same rounds "
                                          "(e.g. a build of another commit)")
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each side")
    parser.add_argument("--settle", type=float, default=8.0,
                        help="seconds without a change that end a run")
    parser.add_argument("--timeout", type=float, default=120.0, help="longest run in seconds")
    parser.add_argument("--no-network", action="store_true",
                        help="run with no network but the loopback (unshare -n)")
    parser.add_argument("--minimal-background", default="#1e1e1e",
                        help="the colour the minimal window shows until its page paints, as the "
                             "launcher shows its window's (default #1e1e1e); 'none' leaves GTK's "
                             "window and WebKit's white view")
    parser.add_argument("--shots", help="folder for PNGs of each side's first bright frame and "
                                        "final screen")
    parser.add_argument("--keep", action="store_true", help="keep the run folder (logs, prefix)")
    return parser.parse_args()


def reexec_without_network():
    """Runs this script again in a network namespace of its own, with only `lo` up."""
    if os.environ.get("KORVALE_BENCH_NO_NETWORK") == "1":
        return
    inner = ["ip link set lo up && exec \"$0\" \"$@\"", sys.executable, *sys.argv]
    env = dict(os.environ, KORVALE_BENCH_NO_NETWORK="1")
    os.execvpe("unshare", ["unshare", "-n", "sh", "-c", *inner], env)


class FrameBuffer:
    """The screen of an Xvfb started with -fbdir: an XWD file that Xvfb keeps mapped."""

    def __init__(self, path):
        self.file = open(path, "rb")
        # Xvfb may still be growing the file: map it only once it holds the whole screen, or the
        # map would miss the screen's lower part for good.
        self.wait_for_size(100)
        fields = struct.unpack(">25I", self.file.read(100))
        header_size, ncolors = fields[0], fields[19]
        self.width, self.height = fields[4], fields[5]
        self.bits_per_pixel, self.bytes_per_line = fields[11], fields[12]
        self.offset = header_size + ncolors * 12
        self.length = self.bytes_per_line * self.height
        self.wait_for_size(self.offset + self.length)
        self.map = mmap.mmap(self.file.fileno(), self.offset + self.length,
                             access=mmap.ACCESS_READ)

    def wait_for_size(self, size):
        deadline = time.monotonic() + 10
        while os.fstat(self.file.fileno()).st_size < size:
            if time.monotonic() > deadline:
                raise RuntimeError(f"Xvfb's screen file stays below {size} bytes")
            time.sleep(0.01)

    def frame(self):
        return self.map[self.offset:self.offset + self.length]

    def close(self):
        self.map.close()
        self.file.close()


def write_png(path, frame, width, height, bytes_per_line):
    """A PNG of a 32-bit little-endian (BGRX) frame."""
    rows = bytearray()
    for y in range(height):
        line = frame[y * bytes_per_line:y * bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class Display:
    """An Xvfb of its own on a free display number, with a cookie (WebKit's sandboxed web
    process draws nothing on a display without one) and its screen in a file."""

    def __init__(self, folder):
        self.fbdir = Path(folder) / "fb"
        self.fbdir.mkdir()
        self.auth = Path(folder) / "Xauthority"
        for number in range(90, 190):
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            self.name = f":{number}"
            self.auth.write_bytes(b"")
            subprocess.run(["xauth", "-q", "-f", str(self.auth), "add", self.name, ".",
                            secrets.token_hex(16)], check=True)
            self.process = subprocess.Popen(
                ["Xvfb", self.name, "-auth", str(self.auth), "-screen", "0",
                 f"{SCREEN[0]}x{SCREEN[1]}x24", "-fbdir", str(self.fbdir), "-nolisten", "tcp",
                 "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            screen = self.fbdir / "Xvfb_screen0"
            deadline = time.monotonic() + 10
            while self.process.poll() is None and time.monotonic() < deadline:
                if (Path(f"/tmp/.X11-unix/X{number}").exists() and screen.exists() and
                        screen.stat().st_size > 0):
                    self.screen = FrameBuffer(screen)
                    return
                time.sleep(0.05)
            self.process.kill()
            self.process.wait()
        raise RuntimeError("no free display for Xvfb")

    def close(self):
        self.screen.close()
        self.process.terminate()
        self.process.wait()


def brightness(frame):
    """The mean brightness of a 32-bit BGRX frame, 0 (black) to 1 (white), from a sample of
    pixels (Rec. 601 luma)."""
    step = 4 * 61
    blue, green, red = frame[0::step], frame[1::step], frame[2::step]
    total = 0.299 * sum(red) + 0.587 * sum(green) + 0.114 * sum(blue)
    return total / (255 * len(red))


def plain(frame):
    """Whether a frame shows at most a few colours (an empty window), from a sample of pixels."""
    colours = {frame[i:i + 3] for i in range(0, len(frame) - 3, 4 * 97)}
    return len(colours) <= 4


def process_tree(root):
    """The pid of `root` and of all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    """(RSS, PSS) of one process in KiB, from smaps_rollup."""
    values = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                values[parts[0]] = int(parts[1])
    except OSError:
        pass
    return values.get("Rss:", 0), values.get("Pss:", 0)


def read_trace(path):
    """The start-up trace lines of one run: [(milliseconds since the process began, step)]."""
    steps = []
    for line in Path(path).read_text(errors="replace").splitlines():
        if not line.startswith(TRACE_PREFIX):
            continue
        millis, _, step = line[len(TRACE_PREFIX):].strip().partition(" ms ")
        try:
            steps.append((float(millis), step.strip()))
        except ValueError:
            pass
    return steps


def run_once(display, command, env, settle, timeout, shot):
    """Starts `command`, waits until the screen settles; returns the time to the first bright
    frame and to the final look."""
    changes = []  # (seconds since start, crc of the frame shown from then on)
    # The window of the run before may still be on the screen for a moment after its program
    # ended: start on the dark, empty screen.
    deadline = time.monotonic() + 10
    while brightness(display.screen.frame()) > 0.5 and time.monotonic() < deadline:
        time.sleep(POLL_SECONDS)
    previous = display.screen.frame()
    log = open(env["KORVALE_BENCH_LOG"], "ab")
    trace_path = env["KORVALE_BENCH_LOG"] + ".trace"
    trace = open(trace_path, "wb")
    first_bright = first_frame = None
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=log, stderr=trace, start_new_session=True)
    last_change, empty = start, plain(previous)
    while True:
        time.sleep(POLL_SECONDS)
        now = time.monotonic()
        frame = display.screen.frame()
        if frame != previous:
            changes.append((now - start, zlib.crc32(frame)))
            previous, last_change, empty = frame, now, plain(frame)
            if first_bright is None and brightness(frame) > 0.5:
                first_bright, first_frame = now - start, frame
        # A window can stay empty for a long time before its page first draws (on a cold Mesa
        # shader cache, minutes): only a drawn picture ends the wait.
        settled = now - last_change >= settle and not empty
        if settled or now - start >= timeout or process.poll() is not None:
            break
    settled = settled and process.poll() is None
    final = zlib.crc32(previous)
    first_final = next((t for t, crc in changes if crc == final), None)
    main_rss, _ = memory_kib(process.pid)
    tree = [memory_kib(pid) for pid in process_tree(process.pid)]
    screen = display.screen
    if shot and first_frame is not None:
        write_png(shot.replace(".png", "-first.png"), first_frame, screen.width, screen.height,
                  screen.bytes_per_line)
    if shot or not settled:
        shot = shot or env["KORVALE_BENCH_LOG"] + ".png"
        write_png(shot, previous, screen.width, screen.height, screen.bytes_per_line)
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    log.close()
    trace.close()
    # Whatever else the program wrote to standard error belongs in the log.
    with open(env["KORVALE_BENCH_LOG"], "ab") as whole:
        whole.write(Path(trace_path).read_bytes())
    if not settled or first_final is None or first_bright is None:
        tail = Path(env["KORVALE_BENCH_LOG"]).read_text(errors="replace")[-2000:]
        times = ", ".join(f"{t:.2f}" for t, _ in changes[-20:])
        raise RuntimeError(f"{command[0]} did not settle on a drawn light picture within "
                           f"{timeout} s (screen changes at {times} s); its output ended "
                           f"with:\n{tail}")
    return {"seconds": first_final, "first": first_bright, "changes": len(changes),
            "timeline": [round(t, 3) for t, _ in changes], "rss": main_rss,
            "tree_rss": sum(r for r, _ in tree), "tree_pss": sum(p for _, p in tree),
            "processes": len(tree), "trace": read_trace(trace_path)}


def start_demo_server(build, folder):
    port = 18765
    cache = build / "CMakeCache.txt"
    for line in cache.read_text().splitlines():
        if line.startswith("KORVALE_DEMO_PORT:"):
            port = int(line.split("=", 1)[1])
    tls = build / "demo" / "tls"
    server = subprocess.Popen(
        [sys.executable, str(REPO / "tools" / "download_server.py"), "--root",
         str(build / "demo" / "www"), "--port", str(port), "--cert", str(tls / "cert.pem"),
         "--key", str(tls / "key.pem")],
        stdout=subprocess.PIPE, stderr=open(Path(folder) / "server.log", "wb"), text=True)
    line = server.stdout.readline()
    if not line.startswith("listening on"):
        server.kill()
        raise RuntimeError(f"the demo download server did not start: {line!r}")
    return server


def summary(label, results):
    times = [r["seconds"] for r in results]
    firsts = [r["first"] for r in results]
    return {"label": label, "median": statistics.median(times), "min": min(times),
            "max": max(times), "first": statistics.median(firsts), "first_min": min(firsts),
            "first_max": max(firsts), "rss": statistics.median(r["rss"] for r in results),
            "tree_rss": statistics.median(r["tree_rss"] for r in results),
            "tree_pss": statistics.median(r["tree_pss"] for r in results),
            "processes": results[-1]["processes"]}


def print_trace(label, results):
    """The trace of the run whose first frame is the median one, and each step's median."""
    traced = [r for r in results if r["trace"]]
    if not traced:
        return
    middle = sorted(traced, key=lambda r: r["first"])[len(traced) // 2]
    steps = {}
    for result in traced:
        for millis, step in result["trace"]:
            steps.setdefault(step, []).append(millis)
    print(f"\n{label}: start-up trace of the run with the median first frame "
          f"({middle['first'] * 1000:.0f} ms on the screen), and each step's median over "
          f"{len(traced)} runs (ms since the process began)")
    print(f"{'this run':>10} {'median':>8}  step")
    # The page's steps reach the program after the fact: in the order of their times.
    for millis, step in sorted(middle["trace"]):
        print(f"{millis:>10.0f} {statistics.median(steps[step]):>8.0f}  {step}")


def measure(args, display, env, sides):
    """Runs every side once per round, a warm-up round first, and prints the figures."""
    results = {label: [] for label, _, _ in sides}
    network = "no network (loopback only)" if args.no_network else "network as the machine has it"
    print(f"{network}; {args.runs} runs after a warm-up; load average {os.getloadavg()[0]:.1f}")
    print(f"{'run':>3}  {'side':<17} {'first frame':>11} {'final picture':>13} {'RSS main':>9} "
          f"{'RSS all':>9} {'PSS all':>9}  screen changes (s)")
    for run in range(args.runs + 1):
        # Rotate which side goes first, so none always meets a warmer machine.
        shift = run % len(sides)
        for label, short, command in sides[shift:] + sides[:shift]:
            shot = None
            if args.shots and run == 1:
                Path(args.shots).mkdir(parents=True, exist_ok=True)
                suffix = "offline" if args.no_network else "network"
                shot = str(Path(args.shots) / f"{short}-{suffix}.png")
            # The very first start may have to fill the Mesa shader cache.
            timeout = max(args.timeout, 900) if run == 0 else args.timeout
            result = run_once(display, command, env, args.settle, timeout, shot)
            if run == 0:
                continue
            results[label].append(result)
            print(f"{run:>3}  {label:<17} {result['first'] * 1000:>8.0f} ms "
                  f"{result['seconds'] * 1000:>10.0f} ms "
                  f"{result['rss'] / 1024:>5.1f} MiB {result['tree_rss'] / 1024:>5.1f} MiB "
                  f"{result['tree_pss'] / 1024:>5.1f} MiB  "
                  f"{' '.join(f'{t:.2f}' for t in result['timeline'])}", flush=True)
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    print()
    summaries = {label: summary(label, rows) for label, rows in results.items()}
    for s in summaries.values():
        print(f"{s['label']:<17} first frame median {s['first'] * 1000:.0f} ms "
              f"(min {s['first_min'] * 1000:.0f}, max {s['first_max'] * 1000:.0f}); "
              f"final picture median {s['median'] * 1000:.0f} ms "
              f"(min {s['min'] * 1000:.0f}, max {s['max'] * 1000:.0f}); idle memory: "
              f"RSS {s['rss'] / 1024:.1f} MiB main, {s['tree_rss'] / 1024:.1f} MiB in "
              f"{s['processes']} processes, PSS {s['tree_pss'] / 1024:.1f} MiB")
    base = summaries["minimal window"]
    for label, s in summaries.items():
        if label != "minimal window":
            print(f"ratio {label} / minimal window: first frame {s['first'] / base['first']:.2f}, "
                  f"final picture {s['median'] / base['median']:.2f}, "
                  f"PSS {s['tree_pss'] / base['tree_pss']:.2f}")
    for label, rows in results.items():
        print_trace(label, rows)


def main():
    args = parse_args()
    if args.no_network:
        reexec_without_network()
    build = Path(args.build).resolve()
    launcher = Path(args.launcher or build / "src" / "shell" / "korvale-launcher").resolve()
    minimal = Path(args.minimal or build / "bench" / "startup" / "minimal_window").resolve()
    page = Path(__file__).resolve().parent / "static_page.html"
    compare = Path(args.compare).resolve() if args.compare else None
    for program in (launcher, minimal, compare or launcher):
        if not program.is_file():
            sys.exit(f"startup_bench: {program} is missing (see bench/README.md)")

    # Not under /tmp: WebKit's sandboxed web process does not see the host's /tmp, and a data or
    # cache folder there leaves the page without storage (it never draws).
    folder = Path(tempfile.mkdtemp(prefix="startup-bench-", dir=build))
    display = server = None
    try:
        server = start_demo_server(build, folder)
        display = Display(folder)
        for name in ("home", "data", "config"):
            (folder / name).mkdir()
        # The cache folder outlives the run: on a cold Mesa shader cache a web view's first
        # picture takes minutes under Xvfb's software renderer, which no user with a graphics
        # card sees. The warm-up run fills it.
        cache = build / "startup-bench-cache"
        cache.mkdir(exist_ok=True)
        prefix = folder / "prefix"
        shutil.copytree(build / "demo" / "prefix", prefix, symlinks=True)
        env = dict(os.environ, DISPLAY=display.name, XAUTHORITY=str(display.auth),
                   WINEPREFIX=str(prefix), NO_COLOR="1",
                   SSL_CERT_FILE=str(build / "demo" / "tls" / "cert.pem"),
                   HOME=str(folder / "home"), XDG_DATA_HOME=str(folder / "data"),
                   XDG_CACHE_HOME=str(cache), XDG_CONFIG_HOME=str(folder / "config"),
                   KORVALE_BENCH_LOG=str(folder / "programs.log"), KORVALE_STARTUP_TRACE="1")
        env.pop("WAYLAND_DISPLAY", None)
        sides = [("korvale-launcher", "launcher", [str(launcher)]),
                 ("minimal window", "minimal", [str(minimal), str(page)] + (
                     [] if args.minimal_background == "none" else [args.minimal_background]))]
        if compare:
            sides.append(("compared launcher", "compared", [str(compare)]))
        measure(args, display, env, sides)
    finally:
        if display:
            display.close()
        if server:
            server.terminate()
            server.wait()
        if args.keep:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
