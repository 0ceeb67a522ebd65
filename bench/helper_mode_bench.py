#!/usr/bin/python3
"""Helper-only mode on a private desktop: time from a window activation to the
replaced frontmost.json, and the helper's idle CPU share and peak memory.

Usage: bench/helper_mode_bench.py [--build build] [--activations 40] [--idle 60]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402


def read_snapshot(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None


def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks / os.sysconf("SC_CLK_TCK")


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def percentile(values, p):
    values = sorted(values)
    k = (len(values) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def copy_bundle(build, work):
    """A private copy of the bundle, so the project root is `work`."""
    app = os.path.join(work, "build", "bundle", "TockwiseCapture.app")
    shutil.copytree(os.path.join(build, "bundle", "TockwiseCapture.app"), app, symlinks=True)
    return app


def start_helper(desktop, app, data):
    """The helper on `desktop`, once it has written its first loop snapshots;
    returns it and the path of its frontmost.json."""
    frontmost = os.path.join(data, "TockWise", "HelperState", "frontmost.json")
    helper = desktop.spawn([os.path.join(app, "Contents", "MacOS", "tockwise-capture"), "--helper-only"],
                           env={"XDG_DATA_HOME": data}, stderr=open(os.devnull, "w"))
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not (read_snapshot(frontmost) or {}).get("sequence", 0) >= 4:
        time.sleep(0.05)
    return helper, frontmost


def spy_lines(desktop, argv, change_time):
    """The times of the changes the output lines of `argv` announce:
    change_time(line) gives a time.monotonic() value, or None for any other line."""
    changes = []
    spy = desktop.spawn(argv, stdout=subprocess.PIPE, text=True)

    def watch():
        for line in spy.stdout:
            at = change_time(line)
            if at is not None:
                changes.append(at)
    threading.Thread(target=watch, daemon=True).start()
    time.sleep(0.5)
    return changes


def time_activations(frontmost, count, activate, changes, pids):
    """Activates target i % 2 `count` times; each latency runs from the spy's
    change to the replaced frontmost.json that names the target's pid."""
    latencies = []
    for i in range(count):
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        activate(i % 2)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue  # already active: no change to time
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pids[i % 2] and s.get("sequence", 0) > before.get("sequence", 0):
                latencies.append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.001)
        time.sleep(0.3)
    return latencies


def x11_window_of(desktop, pid):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ids = desktop.xdotool("search", "--pid", str(pid)).split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    return None


def x11_activation_latencies(desktop, frontmost, clients, count):
    """On an X11 desktop: the moment an X client sees _NET_ACTIVE_WINDOW change is the start."""
    windows = [x11_window_of(desktop, c.pid) for c in clients]
    changes = spy_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"], lambda line: time.monotonic())
    return time_activations(frontmost, count,
                            lambda i: desktop.run(["xdotool", "windowactivate", windows[i]], timeout=10),
                            changes, [c.pid for c in clients])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    parser.add_argument("--idle", type=float, default=60.0)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    app = copy_bundle(args.build, work)
    try:
        with DesktopSession() as desktop:
            terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
            for t in terms:
                x11_window_of(desktop, t.pid)
            helper, frontmost = start_helper(desktop, app, os.path.join(work, "data"))
            latencies = x11_activation_latencies(desktop, frontmost, terms, args.activations)

            cpu_before = proc_stat(helper.pid)
            wall_before = time.monotonic()
            time.sleep(args.idle)
            cpu = (proc_stat(helper.pid) - cpu_before) / (time.monotonic() - wall_before) * 100
            rss = peak_rss_mb(helper.pid)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"activations measured: {len(latencies)} of {args.activations}")
    if latencies:
        print(f"activation -> frontmost.json: median {statistics.median(latencies):.1f} ms, "
              f"p95 {percentile(latencies, 95):.1f} ms")
    print(f"idle CPU over {args.idle:.0f} s: {cpu:.3f} % of one core")
    print(f"peak memory (VmHWM): {rss:.1f} MB")


if __name__ == "__main__":
    main()
