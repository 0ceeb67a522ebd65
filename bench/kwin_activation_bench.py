#!/usr/bin/python3
"""Activation -> replaced frontmost.json in helper-only mode on headless KWin
(Wayland) beside X11, in one run.

KWin runs two GTK fixture windows (foot crashes on KWin's virtual output),
switched through a KWin script; the start is the moment dbus-monitor
received the window script's activation report from the session bus (its
own time stamp), the nearest a client can see KWin's activation. X11 runs
the same two fixture windows and, as the other activation benchmarks do, two
xterms; the start is the moment an X client sees _NET_ACTIVE_WINDOW change.
The fixtures stay off the accessibility bus, so the figure is the window
system's path and not the evidence walk (`--accessible` puts them on).

Usage: bench/kwin_activation_bench.py [--build build] [--activations 40] [--accessible]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import (copy_bundle, report, start_helper, time_activations, watch_lines,  # noqa: E402
                               x11_activation_latencies)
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


def start_fixtures(desktop, build, accessible):
    clients = []
    for i in range(2):
        proc = desktop.spawn([os.path.join(build, "test-programs", "tockwise-fixture-app"), "--no-password",
                              "--title", f"Bench {i} - Tockwise Fixture"],
                             env={} if accessible else {"NO_AT_BRIDGE": "1"},
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not proc.stdout.readline().startswith(b"ready"):
            raise RuntimeError("the fixture application did not start")
        clients.append(proc)
    return clients


def kwin_latencies(build, app, work, count, accessible):
    with KWinSession() as desktop:
        desktop.set_a11y_enabled(accessible)
        clients = start_fixtures(desktop, build, accessible)
        _, frontmost = start_helper(desktop, app, os.path.join(work, "kwin-data"))
        changes = watch_lines(desktop, ["stdbuf", "-oL", "dbus-monitor", "--session", REPORTS], ActivationReports())
        return time_activations(count, lambda i: desktop.activate(clients[i % 2].pid), changes, frontmost,
                                lambda i: clients[i % 2].pid)


def x11_fixture_latencies(build, app, work, count, accessible):
    with DesktopSession() as desktop:
        desktop.set_a11y_enabled(accessible)
        clients = start_fixtures(desktop, build, accessible)
        windows = []
        for client in clients:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not desktop.xdotool("search", "--pid", str(client.pid)):
                time.sleep(0.05)
            windows.append(desktop.xdotool("search", "--pid", str(client.pid)).split()[-1])
        _, frontmost = start_helper(desktop, app, os.path.join(work, "x11-data"))
        changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
        return time_activations(count, lambda i: desktop.run(["xdotool", "windowactivate", windows[i % 2]], timeout=10),
                                changes, frontmost, lambda i: clients[i % 2].pid)


def x11_xterm_latencies(app, work, count):
    with DesktopSession() as desktop:
        _, _, latencies = x11_activation_latencies(desktop, app, os.path.join(work, "xterm-data"), count)
        return latencies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    parser.add_argument("--accessible", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    try:
        app = copy_bundle(args.build, work)
        kwin = kwin_latencies(args.build, app, work, args.activations, args.accessible)
        x11 = x11_fixture_latencies(args.build, app, work, args.activations, args.accessible)
        xterms = x11_xterm_latencies(app, work, args.activations)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"nproc {len(os.sched_getaffinity(0))}; fixtures on the accessibility bus: {args.accessible}")
    report("KWin (kwin_wayland --virtual), fixtures", kwin, args.activations)
    report("X11 (Xvfb, openbox), fixtures", x11, args.activations)
    report("X11 (Xvfb, openbox), xterms", xterms, args.activations)


if __name__ == "__main__":
    main()
