#!/usr/bin/python3
"""Runs the X11 query benchmark on a private desktop with a given number of
xterm windows (half of them with a second window class).

Usage: bench/x11_desktop_bench.py [--build build] [--windows 20] [benchmark args...]
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--windows", type=int, default=20)
    args, rest = parser.parse_known_args()
    binary = os.path.join(args.build, "bench", "x11_desktop_bench")
    with DesktopSession() as desktop:
        for i in range(args.windows):
            argv = ["xterm", "-name", f"bench-{i}", "-geometry", f"40x5+{20 * i % 600}+{15 * i % 400}"]
            if i % 2:
                argv += ["-class", "UXTerm"]
            desktop.spawn(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = desktop.xdotool("search", "--onlyvisible", "--classname", "^bench-")
            if len(found.split()) >= args.windows:
                break
            time.sleep(0.2)
        return desktop.run([binary, *rest]).returncode


if __name__ == "__main__":
    sys.exit(main())
