#!/usr/bin/python3
"""Activation -> replaced frontmost.json in helper-only mode, on headless GNOME
Shell (native Wayland clients, the project's Shell extension) and on the X11
test desktop, in one run: two terminals (foot on Wayland, xterm on X11: no
accessibility tree) and two GTK fixture applications.

The clock starts when a client outside the shell learns of the activation:
xprop sees _NET_ACTIVE_WINDOW change on X11, dbus-monitor sees the extension's
FocusChanged signal on GNOME; it stops when frontmost.json names the new
application with a higher sequence.

Usage: bench/gnome_activation_bench.py [--build build] [--activations 40]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from capture_bench import start_fixture  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from gnome_session import EXTENSION_UUID, WINDOW_LIST, GnomeSession  # noqa: E402
from helper_mode_bench import percentile, read_snapshot  # noqa: E402


def spy_lines(session, argv):
    """Starts a program whose every output line is one change; answers the
    list of monotonic times the lines arrived at."""
    changes = []
    spy = session.spawn(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def watch():
        for _ in spy.stdout:
            changes.append(time.monotonic())
    threading.Thread(target=watch, daemon=True).start()
    return changes


def start_helper(session, app, data):
    frontmost = os.path.join(data, "TockWise", "HelperState", "frontmost.json")
    session.spawn([os.path.join(app, "Contents", "MacOS", "tockwise-capture"), "--helper-only"],
                  env={"XDG_DATA_HOME": data}, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not (read_snapshot(frontmost) or {}).get("sequence", 0) >= 4:
        time.sleep(0.05)
    return frontmost


def measure(frontmost, targets, activate, changes, count):
    """Milliseconds from each seen activation to the snapshot that names it.
    `targets` are (pid, window) pairs switched in turn."""
    latencies = []
    for i in range(count):
        pid, window = targets[i % len(targets)]
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        activate(window)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue  # already in front: nothing to time
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pid and s.get("sequence", 0) > before.get("sequence", 0):
                latencies.append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.0005)
        time.sleep(0.3)
    return latencies


def x11_client(desktop, kind, fixture):
    if kind == "fixture":
        proc = start_fixture(desktop, fixture, ["--no-password"])
        return proc.pid, desktop.xdotool("getactivewindow")
    proc = desktop.spawn(["xterm", "-e", "sleep", "3600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ids = desktop.xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).split()
        if ids:
            return proc.pid, ids[-1]
        time.sleep(0.1)
    raise RuntimeError("xterm did not show")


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


def x11_latencies(app, kind, fixture, work, count):
    with DesktopSession() as desktop:
        desktop.set_a11y_enabled(True)
        targets = [x11_client(desktop, kind, fixture) for _ in range(2)]
        frontmost = start_helper(desktop, app, tempfile.mkdtemp(dir=work))
        changes = spy_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
        time.sleep(0.5)
        return measure(frontmost, targets, lambda w: desktop.run(["xdotool", "windowactivate", w], timeout=10),
                       changes, count)


def gnome_latencies(app, kind, fixture, work, count):
    extension = os.path.join(app, "Contents", "Resources", "gnome-shell-extension", EXTENSION_UUID)
    with GnomeSession(extension) as gnome:
        gnome.set_a11y_enabled(True)  # as on the X11 desktop
        targets = [gnome_client(gnome, kind, fixture) for _ in range(2)]
        frontmost = start_helper(gnome, app, tempfile.mkdtemp(dir=work))
        # --profile prints one line per message; the monitor's own name
        # signals come first and are dropped.
        changes = spy_lines(gnome, ["dbus-monitor", "--session", "--profile",
                                    f"type='signal',sender='{WINDOW_LIST}',member='FocusChanged'"])
        time.sleep(0.5)
        changes.clear()
        return measure(frontmost, targets, gnome.activate, changes, count)


def report(label, latencies, count):
    if not latencies:
        print(f"{label}: no activation measured of {count}")
        return
    print(f"{label}: {len(latencies)} of {count} activations, median {statistics.median(latencies):.1f} ms, "
          f"p95 {percentile(latencies, 95):.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    args = parser.parse_args()
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    app = os.path.join(work, "build", "bundle", "TockwiseCapture.app")
    shutil.copytree(os.path.join(args.build, "bundle", "TockwiseCapture.app"), app, symlinks=True)
    results = []
    try:
        # Terminals are on no accessibility bus: the snapshot is the window
        # system's part alone. The fixture adds its accessibility tree.
        for kind, gnome_label, x11_label in (("terminal", "foot", "xterm"), ("fixture", "fixture", "fixture")):
            results.append((f"GNOME Shell (Wayland, extension), {gnome_label}",
                            gnome_latencies(app, kind, fixture, work, args.activations)))
            results.append((f"X11 (Xvfb, openbox), {x11_label}",
                            x11_latencies(app, kind, fixture, work, args.activations)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"cores: {os.cpu_count()}")
    for label, latencies in results:
        report(label, latencies, args.activations)

if __name__ == "__main__":
    main()
