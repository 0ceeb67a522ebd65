#!/usr/bin/python3
"""Helper-only mode of two builds side by side on one private desktop: the
bundle of this build and another one (an older build, say), measured in turns
on the same windows, so the machine's drift falls on both. For each: time
from a window activation to the replaced frontmost.json (xterm, the GTK
fixture, the fixture with a large tree), the helper's idle CPU with the large
tree in front and nothing happening, its wake-ups at rest (voluntary context
switches per second) and the time from SIGTERM to its exit.

Usage: bench/loop_compare_bench.py --other PATH/TockwiseCapture.app [--build build] [--rounds 10]
       [--passes 2] [--idle 30] [--trace 10] [--large 3000]
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import (copy_bundle, cpu_seconds, read_snapshot, start_fixture,  # noqa: E402
                               start_helper, summary, watch_lines, window_of)


def copy_other(app, work):
    """A copy of the bundle at `app` in the project layout under `work`."""
    target = os.path.join(work, "build", "bundle", "TockwiseCapture.app")
    shutil.copytree(app, target, symlinks=True)
    return target


def wakeups(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def loop_waits(pid, seconds):
    """The polls of the main loop (on three or more descriptors) strace sees
    in `seconds`, and their most common timeouts."""
    out = subprocess.run(["timeout", str(seconds), "strace", "-p", str(pid), "-e", "trace=poll,ppoll"],
                         capture_output=True, text=True).stderr
    timeouts = [m.group(1) for m in re.finditer(r"poll\(\[[^\]]*\], [3-9]\d*, (-?\d+)\)", out)]
    return len(timeouts), collections.Counter(timeouts).most_common(3)


def activations(desktop, cycle, rounds, frontmost, changes, into):
    for i in range(rounds * len(cycle)):
        pid, window, kind = cycle[i % len(cycle)]
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        desktop.run(["xdotool", "windowactivate", window], timeout=10)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pid and s.get("sequence", 0) > before.get("sequence", 0):
                into[kind].append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.0005)
        time.sleep(0.2 + random.random() * 0.5)


def one_turn(desktop, app, data, cycle, args, changes, large_window, figures):
    helper, frontmost = start_helper(desktop, app, data)
    activations(desktop, cycle, args.rounds, frontmost, changes, figures["latency"])
    desktop.run(["xdotool", "windowactivate", "--sync", large_window], timeout=10)
    time.sleep(2)
    wall, cpu, woke = time.monotonic(), cpu_seconds(helper.pid), wakeups(helper.pid)
    time.sleep(args.idle)
    seconds = time.monotonic() - wall
    figures["idle_cpu"].append((cpu_seconds(helper.pid) - cpu) / seconds * 100)
    figures["wakeups"].append((wakeups(helper.pid) - woke) / seconds)
    if args.trace > 0 and shutil.which("strace"):
        figures["waits"].append(loop_waits(helper.pid, args.trace))
    asked = time.monotonic()
    helper.send_signal(signal.SIGTERM)
    helper.wait(timeout=10)
    figures["stop"].append((time.monotonic() - asked) * 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--other", required=True, help="the other build's TockwiseCapture.app")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--passes", type=int, default=2)
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--trace", type=float, default=10.0)
    parser.add_argument("--large", type=int, default=3000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-loop-bench-")
    builds = {"this build": copy_bundle(args.build, os.path.join(work, "this")),
              "other build": copy_other(args.other, os.path.join(work, "other"))}
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    kinds = ["xterm", "GTK fixture", f"large tree (+{args.large} labels)"]
    figures = {name: {"latency": {k: [] for k in kinds}, "idle_cpu": [], "wakeups": [], "waits": [], "stop": []}
               for name in builds}
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
            small, small_window = start_fixture(desktop, fixture, [])
            large, large_window = start_fixture(desktop, fixture, ["--large", str(args.large)])
            cycle = [(terms[0].pid, window_of(desktop, terms[0].pid), kinds[0]),
                     (small.pid, small_window, kinds[1]),
                     (terms[1].pid, window_of(desktop, terms[1].pid), kinds[0]),
                     (large.pid, large_window, kinds[2])]
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
            for turn in range(args.passes):
                order = list(builds) if turn % 2 == 0 else list(reversed(builds))
                for name in order:
                    data = os.path.join(work, name.replace(" ", "-"), f"data-{turn}")
                    one_turn(desktop, builds[name], data, cycle, args, changes, large_window, figures[name])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"cores: {os.cpu_count()}, load average at the end: {os.getloadavg()[0]:.1f}")
    print("activation -> replaced frontmost.json, median / p95:")
    print(f"  {'front window':32} " + " ".join(f"{name:32}" for name in builds))
    for kind in kinds:
        print(f"  {kind:32} " + " ".join(f"{summary(figures[name]['latency'][kind]):32}" for name in builds))
    print(f"main-loop waits at rest over {args.trace:g} s (count, most common timeouts in ms), each pass:")
    for name in builds:
        print(f"  {name:12} " + "; ".join(f"{count} {common}" for count, common in figures[name]["waits"]))
    for label, key, unit in (("idle CPU of the helper, large tree in front", "idle_cpu", "% of a core"),
                             ("wake-ups of the helper at rest", "wakeups", "per second"),
                             ("SIGTERM to exit", "stop", "ms")):
        print(f"{label} ({unit}), each pass:")
        for name in builds:
            values = figures[name][key]
            print(f"  {name:12} " + ", ".join(f"{v:.3f}" for v in values) +
                  (f"  (median {statistics.median(values):.3f})" if values else ""))


if __name__ == "__main__":
    main()
