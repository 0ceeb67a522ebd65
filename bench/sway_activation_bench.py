#!/usr/bin/python3
"""Activation -> replaced frontmost.json in helper-only mode, on headless sway
(two foot windows, switched with sway's focus command) and on the X11 desktop
(two xterms) in one run, so the two backends are measured side by side.

On sway the start is the moment a client of sway's IPC sees the focus event;
on X11 the moment an X client sees _NET_ACTIVE_WINDOW change.

Usage: bench/sway_activation_bench.py [--build build] [--activations 40]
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
from helper_mode_bench import (copy_bundle, report, start_helper, time_activations,  # noqa: E402
                               x11_activation_latencies)
from sway_session import SwaySession  # noqa: E402
import test_user  # noqa: E402


def sway_activation_latencies(build, activations):
    with SwaySession() as sway:
        work = sway.user_dir("tockwise-bench-")
        try:
            app = copy_bundle(build, work)
            data = os.path.join(work, "data")
            os.makedirs(data)
            test_user.chown_tree(work, sway.user)
            terms = [sway.spawn(["foot", "--title", f"bench {i}", "sleep", "3600"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(2)]
            views = []
            for t in terms:
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not sway.view_of_pid(t.pid):
                    time.sleep(0.05)
                views.append(sway.view_of_pid(t.pid)["id"])
            helper, frontmost = start_helper(sway, app, data)

            changes = []
            sway.watch_window_events(lambda event: event.get("change") == "focus" and
                                     changes.append(time.monotonic()))
            time.sleep(0.5)
            latencies = time_activations(activations, lambda i: sway.ipc(0, f"[con_id={views[i % 2]}] focus"),
                                         changes, frontmost, lambda i: terms[i % 2].pid)
            helper.terminate()
            helper.wait(timeout=10)
            return latencies
        finally:
            test_user.remove_dir(work)


def x11_latencies(build, activations):
    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    try:
        with DesktopSession() as desktop:
            _, _, latencies = x11_activation_latencies(desktop, copy_bundle(build, work),
                                                       os.path.join(work, "data"), activations)
            return latencies
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--activations", type=int, default=40)
    args = parser.parse_args()
    print(f"nproc {len(os.sched_getaffinity(0))}")
    report("sway (wlroots backend)", sway_activation_latencies(args.build, args.activations), args.activations)
    report("X11", x11_latencies(args.build, args.activations), args.activations)


if __name__ == "__main__":
    main()
