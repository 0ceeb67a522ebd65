#!/usr/bin/python3
"""Helper-only mode of two builds side by side on one private desktop: the
bundle of this build and another one (an older build, say), measured in turns
on the same windows, so the machine's drift falls on both. For each: time
from a window activation to the replaced frontmost.json (xterm, the GTK
fixture, the fixture with a large tree; with --browsers also Firefox ESR and
Chromium on a local page of about 2000 elements), the helper's idle CPU with
the large tree in front and nothing happening, its wake-ups at rest
(voluntary context switches per second), the time from SIGTERM to its exit,
and, when the other is a build folder, the D-Bus messages and round trips of
one snapshot of each front window from each build's capture_bench.

Usage: bench/two_builds_bench.py --other OTHER_BUILD|PATH/TockwiseCapture.app [--build build]
       [--rounds 10] [--passes 2] [--idle 30] [--trace 10] [--large 3000] [--browsers]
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
from helper_mode_bench import (activate_and_time, check_browsers_alive, copy_bundle, cpu_seconds,  # noqa: E402
                               snapshot_messages, start_browsers, start_fixture, start_helper, stop_browsers,
                               summary, watch_lines, window_of)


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
        timed = activate_and_time(desktop, window, pid, changes, frontmost)
        if timed:
            into[kind].append(timed[0])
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
    parser.add_argument("--other", required=True, help="the other build folder, or its TockwiseCapture.app")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--passes", type=int, default=2)
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--trace", type=float, default=10.0)
    parser.add_argument("--large", type=int, default=3000)
    parser.add_argument("--browsers", action="store_true")
    args = parser.parse_args()
    other_is_app = args.other.rstrip("/").endswith(".app")

    work = tempfile.mkdtemp(prefix="tockwise-loop-bench-")
    builds = {"this build": copy_bundle(args.build, os.path.join(work, "this")),
              "other build": copy_other(args.other, os.path.join(work, "other")) if other_is_app
              else copy_bundle(args.other, os.path.join(work, "other"))}
    build_dirs = {"this build": args.build, "other build": None if other_is_app else args.other}
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    kinds = ["xterm", "GTK fixture", f"large tree (+{args.large} labels)"]
    browsers = []
    fronts = []
    messages = {name: {} for name in builds}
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
            fronts = [(kinds[1], small.pid, small_window), (kinds[2], large.pid, large_window)]
            if args.browsers:
                browsers = start_browsers(desktop, work)
                for i, (name, _, window, pid) in enumerate(browsers):
                    kinds.append(name)
                    cycle += [(terms[i % 2].pid, cycle[2 * (i % 2)][1], kinds[0]), (pid, window, name)]
                    fronts.append((name, pid, window))
            figures = {name: {"latency": {k: [] for k in kinds}, "idle_cpu": [], "wakeups": [], "waits": [],
                              "stop": []} for name in builds}
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
            for turn in range(args.passes):
                order = list(builds) if turn % 2 == 0 else list(reversed(builds))
                for name in order:
                    data = os.path.join(work, name.replace(" ", "-"), f"data-{turn}")
                    one_turn(desktop, builds[name], data, cycle, args, changes, large_window, figures[name])
            for kind, pid, window in fronts:
                desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                time.sleep(1)
                for name, build in build_dirs.items():
                    if build:
                        messages[name][kind] = snapshot_messages(desktop, build, pid)
            check_browsers_alive(browsers)
    finally:
        stop_browsers(browsers)
        shutil.rmtree(work, ignore_errors=True)

    print(f"cores: {os.cpu_count()}, load average at the end: {os.getloadavg()[0]:.1f}")
    print("activation -> replaced frontmost.json, median / p95:")
    print(f"  {'front window':32} " + " ".join(f"{name:32}" for name in builds))
    for kind in kinds:
        print(f"  {kind:32} " + " ".join(f"{summary(figures[name]['latency'][kind]):32}" for name in builds))
    print(f"main-loop waits at rest over {args.trace:g} s (count, most common timeouts in ms), each pass:")
    for name in builds:
        print(f"  {name:12} " + "; ".join(f"{count} {common}" for count, common in figures[name]["waits"]))
    if any(messages["other build"].values()):
        print("one snapshot (capture_bench, median): D-Bus messages, round trips to the application, wall time")
        for kind, _, _ in fronts:
            row = [f"{m[0]} msgs, {m[1]} trips, {m[2]}" for m in (messages[name][kind] for name in builds)]
            print(f"  {kind:32} {row[0]:32} {row[1]}")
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
