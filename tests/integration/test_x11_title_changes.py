"""A front window's new title is written at once on X11, whoever sets it: the
terminal's own shell (xterm has no accessibility element, so only the
window's properties tell) or another client, through _NET_WM_NAME or
WM_NAME. The watch moves with the front window: one no longer in front, or
a title set again unchanged, writes nothing, and a front window destroyed
under the watch does not stop it."""

import os
import subprocess
import time

import pytest

from capture_tools import wait_for_snapshot
from harness import end_process, stop_every, wait_until

# Well under the 5-s heartbeat: a snapshot this soon after the change was
# written because of it.
EVENT_LATENCY = 1.0
HEARTBEAT = 5.0

# Sets the window's title to each line of the fifo, as a shell prompt does.
RETITLING_SHELL = r"""exec 3<>"$1"; while IFS= read -r t <&3; do printf '\033]2;%s\007' "$t"; done"""


class Terminal:
    """An xterm whose shell retitles its window with each line sent to it."""

    def __init__(self, desktop, folder, name):
        self.desktop = desktop
        self.name = name
        fifo = os.path.join(folder, f"{name}.fifo")
        os.mkfifo(fifo)
        # Held open for reading too, so a line waits for a shell not reading yet.
        self.lines = os.open(fifo, os.O_RDWR)
        self.proc = desktop.spawn(["xterm", "-name", name, "-T", name, "-e", "sh", "-c", RETITLING_SHELL, "sh", fifo],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.end_observed = False
        found = wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--classname", f"^{name}$"),
                           timeout=15, what=f"window of {name}")
        self.window = int(found.splitlines()[0])

    def retitle(self, how, title=None):
        """"shell": the terminal's shell prints the title sequence; "WM_NAME",
        "_NET_WM_NAME": another client sets the property; "no _NET_WM_NAME":
        it removes that one, so WM_NAME names the window again."""
        if how == "shell":
            os.write(self.lines, f"{title}\n".encode())
            return
        xprop = ["xprop", "-id", str(self.window)]
        if how == "no _NET_WM_NAME":
            xprop += ["-remove", "_NET_WM_NAME"]
        else:
            xprop += ["-f", how, "8u" if how == "_NET_WM_NAME" else "8s", "-set", how, title]
        self.desktop.run(xprop, check=True, timeout=15)

    def title(self):
        return self.desktop.xdotool("getwindowname", str(self.window))

    def activate(self):
        self.desktop.xdotool("windowactivate", "--sync", str(self.window))

    def end(self):
        self.end_observed = True
        self.proc.terminate()
        self.proc.wait(timeout=15)

    def stop(self):
        os.close(self.lines)
        return end_process(self.proc, f"the xterm {self.name}", self.end_observed)


@pytest.fixture
def terminal(desktop, tmp_path):
    started = []

    def start(name):
        started.append(Terminal(desktop, tmp_path, name))
        return started[-1]

    yield start
    stop_every(started)


def front_titled(bundle, term, title, timeout=HEARTBEAT + 3):
    return wait_for_snapshot(bundle, lambda s: s["window_id"] == term.window and s["title"] == title,
                             timeout=timeout, what=f"{term.name} in front, titled {title!r}")


def written_at_once(bundle, term, change, title):
    """Makes `change` and answers the snapshot that names `term` by `title`,
    which must have been written because of it."""
    sent = time.time()
    change()
    s = front_titled(bundle, term, title)
    assert s["context_changed_at"] >= sent, f"written on a heartbeat, not for the change: {s!r}"
    assert s["ts"] - sent < EVENT_LATENCY, f"written {s['ts'] - sent:.2f} s after the change"
    return s


# How the title changes, what it is set to, and what names the window then.
# WM_NAME names it only while it has no _NET_WM_NAME, which xterm has from
# its first title sequence on.
RETITLES = [
    ("WM_NAME", "set by another client", "set by another client"),
    ("_NET_WM_NAME", "net name by another client", "net name by another client"),
    ("no _NET_WM_NAME", None, "set by another client"),
    ("shell", "make: building target 1", "make: building target 1"),
    ("shell", "make: done", "make: done"),
]


def test_a_new_title_of_the_front_window_is_written_at_once(bundle, start_shell, terminal):
    term = terminal("tockwise-retitled")
    term.activate()
    shell = start_shell(bundle, "--helper-only")
    front_titled(bundle, term, "tockwise-retitled", timeout=15)
    for how, value, title in RETITLES:
        s = written_at_once(bundle, term, lambda: term.retitle(how, value), title)
        assert (s["pid"], s["title_source"]) == (term.proc.pid, "cg"), s
    assert shell.proc.poll() is None, shell.stderr()


def test_the_title_watch_moves_with_the_front_window(bundle, start_shell, terminal):
    left, front = terminal("tockwise-left"), terminal("tockwise-front")
    left.activate()
    shell = start_shell(bundle, "--helper-only")
    front_titled(bundle, left, "tockwise-left", timeout=15)
    written_at_once(bundle, front, front.activate, "tockwise-front")
    # From a heartbeat on, when nothing of the activation is still to come (a
    # loaded window manager may hold "no active window" long enough to be told).
    settled = wait_for_snapshot(bundle, lambda s: s["window_id"] == front.window and
                                s["ts"] - s["context_changed_at"] > HEARTBEAT - 1,
                                timeout=HEARTBEAT + 3, what="a heartbeat after the activation")

    # Neither the window left behind nor the front one set to the title it
    # has is a change: the next snapshot is the next heartbeat's.
    left.retitle("shell", "retitled behind")
    front.retitle("WM_NAME", "tockwise-front")
    wait_until(lambda: left.title() == "retitled behind", what="the window behind retitled")
    beat = wait_for_snapshot(bundle, lambda s: s["sequence"] > settled["sequence"], timeout=HEARTBEAT + 3,
                             what="the next heartbeat")
    written = f"{settled!r}, then {beat!r}"
    assert (beat["sequence"], beat["window_id"], beat["title"]) == (
        settled["sequence"] + 1, front.window, "tockwise-front"), written
    assert beat["context_changed_at"] == settled["context_changed_at"], f"a change came between: {written}"
    assert beat["ts"] - settled["ts"] > HEARTBEAT - 1, f"not the heartbeat: {written}"

    written_at_once(bundle, front, lambda: front.retitle("shell", "front retitled"), "front retitled")
    written_at_once(bundle, left, left.activate, "retitled behind")
    written_at_once(bundle, left, lambda: left.retitle("shell", "left again"), "left again")
    assert shell.proc.poll() is None, shell.stderr()


def test_a_front_window_destroyed_under_the_watch_leaves_it_working(bundle, start_shell, terminal):
    stays, goes = terminal("tockwise-stays"), terminal("tockwise-goes")
    goes.activate()
    shell = start_shell(bundle, "--helper-only")
    front_titled(bundle, goes, "tockwise-goes", timeout=15)
    goes.end()
    stays.activate()
    front_titled(bundle, stays, "tockwise-stays")
    written_at_once(bundle, stays, lambda: stays.retitle("shell", "still followed"), "still followed")
    assert shell.proc.poll() is None, shell.stderr()
    assert "BadWindow" not in shell.stderr()
