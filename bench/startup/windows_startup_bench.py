#!/usr/bin/env python3
"""Start-up of KorvaleLauncher.exe under Wine against korvale-serve.exe answering its first request.

KorvaleLauncher.exe shows its page in a browser's application window; here the stand-in browser
of the Windows suites (tests/win32/stand_in_browser.cpp, registered as msedge.exe in App Paths)
takes that place: it fetches the page's document, the site icon, and makes one call
(app.version), as the page does at start, and logs each step. So a launcher run takes, from
just before `wine KorvaleLauncher.exe` is started, the time until the browser has the document
and until its first call is answered. A korvale-serve.exe run takes, from just before
`wine korvale-serve.exe` is started, the time until it answers a request for the document and
then the same call, made by this script as soon as the program prints its address. Both programs
run with KORVALE_STARTUP_TRACE=1, and the launcher's trace of the median run is printed.

The Windows build is needed (cmake --preset windows && cmake --build --preset windows --target
KorvaleLauncher korvale-serve korvale_stand_in_browser). The throw-away Wine prefix is made once
before the rounds by cmake/wine_prefix.sh (its wineserver kept running, as in the Windows
suites), which is not timed, and removed at the end.
"""
import argparse
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The trace lines read the same way as the window's.
from startup_bench import read_trace

REPO = Path(__file__).resolve().parents[2]
POLL_SECONDS = 0.005


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(REPO / "build" / "windows"),
                        help="the Windows build folder (default build/windows)")
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each side")
    parser.add_argument("--timeout", type=float, default=60.0, help="longest run in seconds")
    parser.add_argument("--keep", action="store_true", help="keep the run folder (logs, prefix)")
    return parser.parse_args()


def windows_path(path):
    """The path as Wine's drive Z: names it."""
    return "Z:" + str(path).replace("/", "\\")


def end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for_line(path, prefix, start, deadline):
    """Seconds from `start` until a line of the file at `path` begins with `prefix`."""
    while time.monotonic() < deadline:
        if path.exists() and any(line.startswith(prefix)
                                 for line in path.read_text(errors="replace").splitlines()):
            return time.monotonic() - start
        time.sleep(POLL_SECONDS)
    raise RuntimeError(f"no line '{prefix}' in {path} within the timeout")


def run_launcher(exe, env, folder, run, timeout):
    """Starts the launcher; returns the seconds to the document and to the first answer."""
    browser = folder / f"browser-{run}"
    browser.mkdir()
    trace_path = folder / f"launcher-{run}.trace"
    env = dict(env, KORVALE_STAND_IN_DIR=windows_path(browser))
    with open(trace_path, "wb") as trace:
        start = time.monotonic()
        process = subprocess.Popen(["wine", str(exe)], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=trace)
        try:
            log = browser / "browser.log"
            deadline = start + timeout
            document = wait_for_line(log, "page ", start, deadline)
            answered = wait_for_line(log, "call ", start, deadline)
            calls = [line for line in log.read_text().splitlines() if line.startswith("call ")]
            if not calls[0].startswith("call 200"):
                raise RuntimeError(f"the launcher's first call failed: {calls[0]}")
            # Closing the browser's window ends the launcher.
            (browser / "close").touch()
            process.wait(timeout=20)
        finally:
            end(process)
    return {"document": document, "answer": answered, "trace": read_trace(trace_path)}


def request(port, method, path, headers=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        answer.read()
        return answer.status
    finally:
        connection.close()


def run_serve(exe, env, folder, run, timeout):
    """Starts korvale-serve.exe and asks it for the document, then for app.version, as soon as it
    prints its address; returns the seconds to each answer."""
    trace_path = folder / f"serve-{run}.trace"
    with open(trace_path, "wb") as trace:
        start = time.monotonic()
        process = subprocess.Popen(["wine", str(exe)], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=trace, text=True)
        try:
            # Its log lines come first, on the same stream.
            for line in process.stdout:
                match = re.match(r"listening on http://127\.0\.0\.1:(\d+)/\?token=(\w+)", line)
                if match:
                    address_read = time.monotonic() - start
                    break
            else:
                raise RuntimeError("korvale-serve.exe ended without listening")
            port, token = int(match.group(1)), match.group(2)
            if request(port, "GET", "/index.html") != 200:
                raise RuntimeError("korvale-serve.exe did not serve the document")
            document = time.monotonic() - start
            status = request(port, "POST", "/ipc/app.version", {
                "Content-Type": "application/json", "X-Korvale-Token": token}, "{}")
            if status != 200:
                raise RuntimeError(f"korvale-serve.exe answered app.version with {status}")
            answered = time.monotonic() - start
        finally:
            end(process)
    return {"document": document, "answer": answered, "address": address_read,
            "trace": read_trace(trace_path)}


def main():
    args = parse_args()
    build = Path(args.build).resolve()
    launcher = build / "src" / "windows" / "KorvaleLauncher.exe"
    serve = build / "src" / "serve" / "korvale-serve.exe"
    browser = build / "tests" / "win32" / "korvale_stand_in_browser.exe"
    for program in (launcher, serve, browser):
        if not program.is_file():
            sys.exit(f"windows_startup_bench: {program} is missing (see bench/README.md)")

    folder = Path(tempfile.mkdtemp(prefix="windows-startup-bench-", dir=build))
    prefix = folder / "prefix"
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d", KORVALE_STARTUP_TRACE="1",
               NO_COLOR="1")
    prepare = REPO / "cmake" / "wine_prefix.sh"
    try:
        subprocess.run(["sh", str(prepare), "create", str(prefix)], check=True, env=env)
        subprocess.run(["wine", "reg", "add",
                        r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe",
                        "/ve", "/d", windows_path(browser), "/f"],
                       check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sides = [("KorvaleLauncher.exe", lambda run: run_launcher(launcher, env, folder, run,
                                                                  args.timeout)),
                 ("korvale-serve.exe", lambda run: run_serve(serve, env, folder, run,
                                                             args.timeout))]
        results = {label: [] for label, _ in sides}
        print(f"{args.runs} runs after a warm-up; load average {os.getloadavg()[0]:.1f}")
        print(f"{'run':>3}  {'side':<20} {'document':>10} {'first answer':>13}")
        for run in range(args.runs + 1):
            shift = run % len(sides)
            for label, measure in sides[shift:] + sides[:shift]:
                result = measure(run)
                if run == 0:
                    continue
                results[label].append(result)
                address = (f"  (address read at {result['address'] * 1000:.0f} ms)"
                           if "address" in result else "")
                print(f"{run:>3}  {label:<20} {result['document'] * 1000:>7.0f} ms "
                      f"{result['answer'] * 1000:>10.0f} ms{address}", flush=True)
        print(f"load average at the end {os.getloadavg()[0]:.1f}\n")
        medians = {}
        for label, rows in results.items():
            medians[label] = (statistics.median(r["document"] for r in rows),
                              statistics.median(r["answer"] for r in rows))
            print(f"{label:<20} median: document {medians[label][0] * 1000:.0f} ms, first "
                  f"answer {medians[label][1] * 1000:.0f} ms")
        base = medians["korvale-serve.exe"]
        mine = medians["KorvaleLauncher.exe"]
        print(f"ratio KorvaleLauncher.exe / korvale-serve.exe: document {mine[0] / base[0]:.2f}, "
              f"first answer {mine[1] / base[1]:.2f}")
        for label, rows in results.items():
            middle = sorted(rows, key=lambda r: r["answer"])[len(rows) // 2]
            print(f"\n{label}: start-up trace of the run with the median first answer "
                  f"({middle['answer'] * 1000:.0f} ms from the start of wine; trace times are "
                  f"from the creation of the Windows process)")
            for millis, step in sorted(middle["trace"]):
                print(f"{millis:>10.0f}  {step}")
    finally:
        subprocess.run(["sh", str(prepare), "remove", str(prefix)], env=env)
        if args.keep:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
