"""xterm windows on the X11 test desktop, driven through xdotool and xprop."""

import os
import subprocess

from harness import wait_until


class Terminals:
    """xterm windows on a display, each found by its unique instance name and
    ended with the test."""

    def __init__(self, desktop, env=None):
        self.desktop = desktop
        self.env = env or {}
        self.procs = []

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env={**os.environ, **self.desktop.env, **self.env}, capture_output=True,
                              text=True, timeout=15, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *args]).stdout.strip()

    def start(self, name, wm_class=None, geometry="50x8+60+60"):
        argv = ["xterm", "-name", name, "-geometry", geometry, "-T", name]
        if wm_class:
            argv += ["-class", wm_class]
        proc = self.desktop.spawn(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        found = wait_until(lambda: self.xdotool("search", "--onlyvisible", "--classname", f"^{name}$"),
                           timeout=15, what=f"window of {name}")
        return proc, found.splitlines()[0]

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window)

    def set_property(self, window, name, fmt, value):
        self.run(["xprop", "-id", window, "-f", name, fmt, "-set", name, value], check=True)

    def remove_property(self, window, name):
        self.run(["xprop", "-id", window, "-remove", name], check=True)

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=10)

    def stop_all(self):
        for proc in self.procs:
            self.stop(proc)
