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


def time_activations(count, activate, changes, frontmost, pid_of):
    """Times `count` activations. activate(i) brings a window of process
    pid_of(i) to the front; a watcher appends the monotonic time of every
    front-window change it sees to `changes`. Answers, in milliseconds, the
    time from that change to a replaced frontmost.json naming the process."""
    latencies = []
    for i in range(count):
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        activate(i)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue  # already active: no change to time
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pid_of(i) and s.get("sequence", 0) > before.get("sequence", 0):
                latencies.append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.001)
        time.sleep(0.3)
    return latencies


def copy_bundle(build, work):
    """A copy of the built bundle under `work`; answers its folder."""
    app = os.path.join(work, "build", "bundle", "TockwiseCapture.app")
    shutil.copytree(os.path.join(build, "bundle", "TockwiseCapture.app"), app, symlinks=True)
    return app


def helper_frontmost(data):
    return os.path.join(data, "TockWise", "HelperState", "frontmost.json")


def wait_for_running_helper(frontmost):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not (read_snapshot(frontmost) or {}).get("sequence", 0) >= 4:
        time.sleep(0.05)


def x11_activation_latencies(desktop, app, data, activations):
    """The helper on the X11 desktop with two xterms, timed over
    `activations` switches; answers the helper, the xterms and the times."""
    frontmost = helper_frontmost(data)
    terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
    windows = []
    for t in terms:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ids = desktop.xdotool("search", "--pid", str(t.pid)).split()
            if ids:
                windows.append(ids[-1])
                break
            time.sleep(0.1)
    helper = desktop.spawn([os.path.join(app, "Contents", "MacOS", "tockwise-capture"), "--helper-only"],
                           env={"XDG_DATA_HOME": data}, stderr=open(os.devnull, "w"))
    wait_for_running_helper(frontmost)

    # The moment an X client sees _NET_ACTIVE_WINDOW change is the start.
    changes = []
    spy = desktop.spawn(["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE, text=True)

    def watch():
        for _ in spy.stdout:
            changes.append(time.monotonic())
    threading.Thread(target=watch, daemon=True).start()
    time.sleep(0.5)

    latencies = time_activations(
        activations, lambda i: desktop.run(["xdotool", "windowactivate", windows[i % 2]], timeout=10),
        changes, frontmost, lambda i: terms[i % 2].pid)
    return helper, terms, latencies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    parser.add_argument("--idle", type=float, default=60.0)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    app = copy_bundle(args.build, work)
    data = os.path.join(work, "data")
    try:
        with DesktopSession() as desktop:
            helper, terms, latencies = x11_activation_latencies(desktop, app, data, args.activations)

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
