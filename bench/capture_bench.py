#!/usr/bin/python3
"""Runs the capture benchmark on a private desktop, once with the fixture
application and once with its large tree (a few thousand more elements), the
fixture in front and the accessibility switch on.

Usage: bench/capture_bench.py [--build build] [--other OTHER_BUILD] [--turns 2] [--large 3000]
                              [benchmark args...]

With --other, the other build's benchmark and this one's run in turns on the
same fixture window, the other first.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import start_fixture as launch_fixture  # noqa: E402


def start_fixture(desktop, fixture, args):
    """The fixture application, started and in front."""
    proc, window = launch_fixture(desktop, fixture, args)
    desktop.xdotool("windowactivate", "--sync", window)
    deadline = time.monotonic() + 10
    while desktop.xdotool("getactivewindow") != window and time.monotonic() < deadline:
        time.sleep(0.05)
    return proc


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--large", type=int, default=3000)
    parser.add_argument("--other", default="")
    parser.add_argument("--turns", type=int, default=2)
    args, rest = parser.parse_known_args()
    binaries = [os.path.join(build, "bench", "capture_bench") for build in ([args.other] if args.other else []) +
                [args.build]]
    turns = args.turns if args.other else 1
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    status = 0
    with DesktopSession() as desktop:
        desktop.set_a11y_enabled(True)
        for label, fixture_args in [("fixture", []), (f"large tree (+{args.large} labels)", ["--large", str(args.large)])]:
            proc = start_fixture(desktop, fixture, fixture_args)
            print(f"== {label}", flush=True)
            env = {"TOCKWISE_BENCH_PID": str(proc.pid), "TOCKWISE_BENCH_APP": "Tockwise-fixture-app"}
            for _ in range(turns):
                for binary in binaries:
                    print(f"-- {binary}", flush=True)
                    status |= subprocess.run([binary, *rest], env={**os.environ, **desktop.env, **env}).returncode
            proc.terminate()
            proc.wait(timeout=10)
    return status


if __name__ == "__main__":
    sys.exit(main())
