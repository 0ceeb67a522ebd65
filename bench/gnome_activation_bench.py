#!/usr/bin/python3
"""Activation -> replaced frontmost.json in helper-only mode, on headless GNOME
Shell (native Wayland clients, the project's Shell extension) beside the X11
test desktop, in one run: two terminals (foot on Wayland, xterm on X11: no
accessibility tree), then two GTK fixture applications on each.

The clock starts when a client outside the shell learns of the activation:
xprop sees _NET_ACTIVE_WINDOW change on X11, dbus-monitor sees the extension's
FocusChanged signal on GNOME (the timing loop is the helper benchmark's).

Usage: bench/gnome_activation_bench.py [--build build] [--activations 40]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from capture_bench import start_fixture  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from gnome_session import EXTENSION_UUID, WINDOW_LIST, GnomeSession  # noqa: E402
from helper_mode_bench import (copy_bundle, report, start_helper, time_activations, watch_lines,  # noqa: E402
                               x11_activation_latencies)


def gnome_client(gnome, kind, fixture):
    if kind == "fixture":
        proc = gnome.spawn([fixture, "--no-password"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        if not proc.stdout.readline().startswith(b"ready"):
            raise RuntimeError("fixture did not start")
    else:
        proc = gnome.spawn(["foot", "sleep", "3600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = gnome.window_of(proc.pid)
    gnome.activate(window)
    return proc.pid, window


def gnome_latencies(build, kind, fixture, activations):
    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    try:
        app = copy_bundle(build, work)
        extension = os.path.join(app, "Contents", "Resources", "gnome-shell-extension", EXTENSION_UUID)
        with GnomeSession(extension) as gnome:
            gnome.set_a11y_enabled(True)  # as on the X11 desktop
            targets = [gnome_client(gnome, kind, fixture) for _ in range(2)]
            _, frontmost = start_helper(gnome, app, os.path.join(work, "data"))
            # --profile prints one line a message; the monitor's own name
            # signals come first and are dropped.
            changes = watch_lines(gnome, ["dbus-monitor", "--session", "--profile",
                                          f"type='signal',sender='{WINDOW_LIST}',member='FocusChanged'"])
            changes.clear()
            return time_activations(activations, lambda i: gnome.activate(targets[i % 2][1]), changes, frontmost,
                                    lambda i: targets[i % 2][0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def x11_latencies(build, kind, fixture, activations):
    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            app = copy_bundle(build, work)
            data = os.path.join(work, "data")
            if kind == "terminal":
                return x11_activation_latencies(desktop, app, data, activations)[2]
            targets = []
            for _ in range(2):
                proc = start_fixture(desktop, fixture, ["--no-password"])
                targets.append((proc.pid, desktop.xdotool("getactivewindow")))
            _, frontmost = start_helper(desktop, app, data)
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
            return time_activations(
                activations, lambda i: desktop.run(["xdotool", "windowactivate", targets[i % 2][1]], timeout=10),
                changes, frontmost, lambda i: targets[i % 2][0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    args = parser.parse_args()
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    print(f"nproc {len(os.sched_getaffinity(0))}")
    for kind, gnome_name, x11_name in (("terminal", "foot", "xterm"), ("fixture", "GTK fixture", "GTK fixture")):
        report(f"GNOME Shell (extension), {gnome_name}", gnome_latencies(args.build, kind, fixture, args.activations),
               args.activations)
        report(f"X11, {x11_name}", x11_latencies(args.build, kind, fixture, args.activations), args.activations)


if __name__ == "__main__":
    main()
