#!/usr/bin/python3
"""Two builds of the helper side by side in one run, on one private X11
desktop with the same applications: time from a window activation to the
replaced frontmost.json for xterm, the GTK fixture, the fixture with a large
tree (and with --browsers Firefox ESR and Chromium on a local page of about
2000 elements), in alternating blocks of rounds so both builds meet the same
machine; then the D-Bus messages and round trips of one snapshot of each
front window, from each build's capture_bench.

Usage: bench/capture_vs_bench.py --vs OLD_BUILD [--build build] [--rounds 8] [--blocks 3] [--browsers]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402
from capture_apps_bench import stop  # noqa: E402
from helper_mode_bench import (copy_bundle, read_snapshot, snapshot_messages, start_browsers, start_fixture,  # noqa: E402
                               start_helper, summary, watch_lines, window_of)


def time_block(desktop, cycle, rounds, frontmost, changes, latencies):
    """`rounds` passes over `cycle`, each activation timed from the moment an
    X client sees _NET_ACTIVE_WINDOW change to a replaced file naming it."""
    for i in range(rounds * len(cycle)):
        pid, window, kind = cycle[i % len(cycle)]
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        desktop.run(["xdotool", "windowactivate", window], timeout=10)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue  # already active: no change to time
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pid and s.get("sequence", 0) > before.get("sequence", 0):
                latencies[kind].append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.0005)
        time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--vs", required=True, help="the build to compare with")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--blocks", type=int, default=3)
    parser.add_argument("--large", type=int, default=3000)
    parser.add_argument("--browsers", action="store_true")
    args = parser.parse_args()

    builds = {"this build": args.build, "the other build": args.vs}
    work = tempfile.mkdtemp(prefix="tockwise-vs-bench-")
    apps = {label: copy_bundle(build, os.path.join(work, str(i))) for i, (label, build) in enumerate(builds.items())}
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    kinds = ["xterm", "GTK fixture", f"large tree (+{args.large} labels)"]
    latencies = {label: {} for label in builds}
    messages = {label: {} for label in builds}
    browsers = []
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
            small, small_window = start_fixture(desktop, fixture, [])
            large, large_window = start_fixture(desktop, fixture, ["--large", str(args.large)])
            term_windows = [window_of(desktop, t.pid) for t in terms]
            cycle = [(terms[0].pid, term_windows[0], kinds[0]), (small.pid, small_window, kinds[1]),
                     (terms[1].pid, term_windows[1], kinds[0]), (large.pid, large_window, kinds[2])]
            fronts = [(kinds[1], small.pid, small_window), (kinds[2], large.pid, large_window)]
            if args.browsers:
                browsers = start_browsers(desktop, work)
                for i, (name, _, window, pid) in enumerate(browsers):
                    kinds.append(name)
                    cycle += [(terms[i % 2].pid, term_windows[i % 2], kinds[0]), (pid, window, name)]
                    fronts.append((name, pid, window))
            for label in builds:
                latencies[label] = {kind: [] for kind in kinds}
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])

            for block in range(args.blocks):
                # The order turns each block, so neither build always goes first.
                order = list(builds) if block % 2 == 0 else list(reversed(builds))
                for label in order:
                    data = os.path.join(work, f"data-{block}-{label.replace(' ', '-')}")
                    helper, frontmost = start_helper(desktop, apps[label], data)
                    try:
                        time_block(desktop, cycle, args.rounds, frontmost, changes, latencies[label])
                    finally:
                        helper.terminate()
                        helper.wait(timeout=15)
                    if helper.returncode != 0:
                        raise RuntimeError(f"{label}: the helper ended with {helper.returncode}")

            for kind, pid, window in fronts:
                desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                time.sleep(1)
                for label, build in builds.items():
                    messages[label][kind] = snapshot_messages(desktop, build, pid)
            for name, proc, _, _ in browsers:
                if proc.poll() is not None:
                    raise RuntimeError(f"{name} ended during the run ({proc.returncode})")
    finally:
        for _, proc, _, _ in browsers:
            stop(proc)
        shutil.rmtree(work, ignore_errors=True)

    print(f"cores: {os.cpu_count()}, load average: {os.getloadavg()[0]:.1f}")
    print(f"this build: {os.path.abspath(args.build)}; the other build: {os.path.abspath(args.vs)}")
    print("activation -> replaced file, median / p95:")
    print(f"  {'front window':32} {'this build':32} the other build")
    for kind in kinds:
        print(f"  {kind:32} {summary(latencies['this build'][kind]):32} {summary(latencies['the other build'][kind])}")
    print("one snapshot (capture_bench, median): D-Bus messages, round trips to the application, wall time")
    for kind, _, _ in fronts:
        row = [f"{m[0]} msgs, {m[1]} trips, {m[2]}" for m in (messages[label][kind] for label in builds)]
        print(f"  {kind:32} {row[0]:32} {row[1]}")


if __name__ == "__main__":
    main()
