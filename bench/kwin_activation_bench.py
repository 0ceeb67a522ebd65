#!/usr/bin/python3
"""Activation -> replaced frontmost.json on headless KWin (Wayland) beside X11,
in one run, with the same two clients on each: the GTK fixture application,
kept off the accessibility bus by default so the figure is the window
system's path and not the evidence walk (`--accessible` puts it on).

X11 times from the moment an X client sees _NET_ACTIVE_WINDOW change (as
helper_mode_bench.py does); KWin from the moment dbus-monitor received the window
script's activation report from the session bus (its own time stamp), the
nearest a client can see KWin's own activation.

Usage: bench/kwin_activation_bench.py [--build build] [--activations 40] [--accessible]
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

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import (copy_bundle, percentile, spy_lines, start_helper, time_activations,  # noqa: E402
                               x11_activation_latencies, x11_window_of)
from kwin_session import KWinSession  # noqa: E402

REPORTS = "interface='com.tockwise.capture.KWinReports',member='Report'"


class ActivationReports:
    """dbus-monitor's lines: the time it received each activation report that
    names a window (KWin reports "none" on the way from one window to the
    next), from the header line before the report's text."""

    def __init__(self):
        self.received = None

    def __call__(self, line):
        if line.startswith("method call "):
            self.received = next((float(f[5:]) for f in line.split() if f.startswith("time=")), None)
            return None
        if self.received is None or '"reason":"activated"' not in line or '"active":"{' not in line:
            return None
        at, self.received = self.received, None
        return time.monotonic() - (time.time() - at)


def start_clients(desktop, build, accessible):
    env = {} if accessible else {"NO_AT_BRIDGE": "1"}
    clients = []
    for i in range(2):
        proc = desktop.spawn([os.path.join(build, "test-programs", "tockwise-fixture-app"), "--no-password",
                              "--title", f"Bench {i} - Tockwise Fixture"],
                             env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not proc.stdout.readline().startswith(b"ready"):
            raise RuntimeError("the fixture application did not start")
        clients.append(proc)
    return clients


def x11_run(build, app, work, count, accessible):
    with DesktopSession() as desktop:
        desktop.set_a11y_enabled(accessible)
        clients = start_clients(desktop, build, accessible)
        for c in clients:
            x11_window_of(desktop, c.pid)
        _, frontmost = start_helper(desktop, app, os.path.join(work, "x11-data"))
        return x11_activation_latencies(desktop, frontmost, clients, count)


def kwin_run(build, app, work, count, accessible):
    with KWinSession() as desktop:
        desktop.set_a11y_enabled(accessible)
        clients = start_clients(desktop, build, accessible)
        _, frontmost = start_helper(desktop, app, os.path.join(work, "kwin-data"))
        changes = spy_lines(desktop, ["stdbuf", "-oL", "dbus-monitor", "--session", REPORTS], ActivationReports())
        return time_activations(frontmost, count, lambda i: desktop.activate(clients[i].pid), changes,
                                [c.pid for c in clients])


def summary(name, latencies, count):
    if not latencies:
        return f"{name}: no activation measured of {count}"
    return (f"{name}: {len(latencies)} of {count} activations, median {statistics.median(latencies):.1f} ms, "
            f"p95 {percentile(latencies, 95):.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    parser.add_argument("--accessible", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    try:
        app = copy_bundle(args.build, work)
        x11 = x11_run(args.build, app, work, args.activations, args.accessible)
        kwin = kwin_run(args.build, app, work, args.activations, args.accessible)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"cores (nproc): {len(os.sched_getaffinity(0))}; clients on the accessibility bus: {args.accessible}")
    print(summary("X11 (Xvfb, openbox)", x11, args.activations))
    print(summary("KWin (kwin_wayland --virtual)", kwin, args.activations))


if __name__ == "__main__":
    main()
