#!/usr/bin/python3
"""Idle CPU of the helper-only mode with the idle figure read in every
snapshot, against the same build on an Xvfb without MIT-SCREEN-SAVER, where
that read cannot happen; in one run, the two taking turns, each round on a
fresh private desktop with the same front window and nothing happening.

Both variants run the same binary, and both keep the IDLETIME alarm (SYNC is
on in both servers), so what differs is the one MIT-SCREEN-SAVER request per
snapshot. The helper gets no logind session in either variant: without the
X figure it would otherwise ask logind over D-Bus in each snapshot instead,
which would measure that call rather than the absence of the read.

Usage: bench/idle_figure_bench.py [--build build] [--rounds 10] [--idle 60] [--front xterm|fixture]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import (copy_bundle, cpu_seconds, helper_frontmost, read_snapshot,  # noqa: E402
                               start_fixture, wait_for_running_helper, window_of)

VARIANTS = {"with the read": (), "without (no MIT-SCREEN-SAVER)": ("MIT-SCREEN-SAVER",)}


def run_ns(pid):
    """Nanoseconds on a CPU per thread of `pid` (schedstat), finer than the
    10-ms ticks of /proc/PID/stat."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                times[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


def one_round(args, variant, app, fixture, work, index):
    data = os.path.join(work, f"data-{index}")
    log = os.path.join(work, f"helper-{index}.log")
    with DesktopSession(x_extensions_off=VARIANTS[variant]) as desktop:
        xvfb = desktop.procs[0]
        if args.front == "fixture":
            desktop.set_a11y_enabled(True)
            front, window = start_fixture(desktop, fixture, [])
        else:
            front = desktop.spawn(["xterm", "-title", "idle bench", "-e", "sleep", "3600"])
            window = window_of(desktop, front.pid)
        desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
        with open(log, "w") as err:
            # An empty session id, and no GetSessionByPID in the logind mock:
            # no logind session, so no idle hint asked in either variant.
            helper = desktop.spawn([os.path.join(app, "Contents", "MacOS", "tockwise-capture"), "--helper-only"],
                                   env={"XDG_DATA_HOME": data, "XDG_SESSION_ID": ""},
                                   stdout=subprocess.DEVNULL, stderr=err)
        frontmost = helper_frontmost(data)
        wait_for_running_helper(frontmost)
        time.sleep(args.settle)  # start-up work done, the first heartbeats past
        first = read_snapshot(frontmost) or {}
        start = time.monotonic()
        cpu = {"helper": cpu_seconds(helper.pid), "Xvfb": cpu_seconds(xvfb.pid), "front": cpu_seconds(front.pid)}
        ns = {name: run_ns(p.pid) for name, p in (("helper", helper), ("Xvfb", xvfb))}
        time.sleep(args.idle)
        seconds = time.monotonic() - start
        used = {name: (cpu_seconds(p.pid) - cpu[name]) / seconds * 100
                for name, p in (("helper", helper), ("Xvfb", xvfb), ("front", front))}
        for name, p in (("helper", helper), ("Xvfb", xvfb)):
            after = run_ns(p.pid)
            used[f"{name} (schedstat)"] = sum(after[t] - ns[name][t] for t in ns[name] if t in after) / 1e9 / seconds * 100
        last = read_snapshot(frontmost) or {}
        if helper.poll() is not None:
            raise RuntimeError(f"the helper ended during round {index} ({helper.returncode})")
    with open(log) as f:
        sources = [line.split("idle source:")[1].strip() for line in f if "idle source:" in line]
    used["snapshots"] = last.get("sequence", 0) - first.get("sequence", 0)
    used["source"] = last.get("user_idle_source", "(none)")
    used["sources logged"] = ",".join(sources) or "-"
    return used


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--settle", type=float, default=6.0)
    parser.add_argument("--front", choices=("xterm", "fixture"), default="xterm")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-idle-bench-")
    app = copy_bundle(args.build, work)
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    names = list(VARIANTS)
    results = {name: [] for name in names}
    loads = [os.getloadavg()[0]]
    try:
        for i in range(args.rounds):
            variant = names[i % 2]
            used = one_round(args, variant, app, fixture, work, i)
            loads.append(os.getloadavg()[0])
            results[variant].append(used)
            print(f"round {i + 1} {variant}: helper {used['helper']:.3f} % (schedstat {used['helper (schedstat)']:.4f} %), "
                  f"Xvfb {used['Xvfb']:.3f} % (schedstat {used['Xvfb (schedstat)']:.4f} %), front {used['front']:.3f} %, {used['snapshots']} snapshots, "
                  f"source {used['source']} (logged {used['sources logged']}), load {loads[-1]:.1f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"cores: {os.cpu_count()}, load average (1 min) over the run: {min(loads):.1f} to {max(loads):.1f}")
    print(f"front window: {args.front}; {args.idle:.0f} s per round; median (min to max) % of one core")
    for name in names:
        rows = results[name]
        if not rows:
            continue

        def cell(key):
            values = [r[key] for r in rows]
            return f"{statistics.median(values):.4f} ({min(values):.4f} to {max(values):.4f})"
        both = [r["helper (schedstat)"] + r["Xvfb (schedstat)"] for r in rows]
        print(f"  {name:30} n={len(rows)}  helper {cell('helper')}  helper schedstat {cell('helper (schedstat)')}  "
              f"Xvfb {cell('Xvfb')}  Xvfb schedstat {cell('Xvfb (schedstat)')}  helper + Xvfb schedstat {statistics.median(both):.4f}  front {cell('front')}  "
              f"snapshots {statistics.median([r['snapshots'] for r in rows]):.0f}")


if __name__ == "__main__":
    main()
