"""sway and a window title longer than a Wayland message may carry (4096
bytes): an X client's title may be that long, and sway cannot hand it to
the shell's foreign-toplevel connection. The shell says so once on standard
error, connects again, and goes on naming the front window at each switch."""

import os
import subprocess

import pytest

from capture_tools import wait_for_snapshot
from harness import end_process, start_shell_fixture, stop_every, wait_until
from sway_session import SwaySession
from sway_tools import Foot, focus, sway_bundle  # noqa: F401
import test_user

LONG_TITLE = "tockwise-long-" + "x" * 4986
LOST = "tockwise-capture: window announcements ended"
RESUMED = "tockwise-capture: window announcements resumed"


@pytest.fixture(scope="module")
def sway():
    # XWayland, since Wayland toolkits cut their own titles to fit a message.
    session = SwaySession(extra_config="xwayland force\n").start()
    try:
        yield session
    finally:
        session.stop()


start_sway_shell = start_shell_fixture("sway", name="start_sway_shell")


def xwayland_display(sway):
    """The X display sway's XWayland serves, as sway hands it to its own children."""
    folder = sway.user_dir("tockwise-display-")
    path = os.path.join(folder, "display")
    try:
        assert sway.swaymsg(f"exec sh -c 'echo \"$DISPLAY\" > {path}.part && mv {path}.part {path}'")
        wait_until(lambda: os.path.exists(path), timeout=10, what="sway's X display")
        with open(path) as f:
            display = f.read().strip()
    finally:
        test_user.remove_dir(folder)
    assert display.startswith(":"), display
    return display


class XTerm:
    """An xterm on sway's XWayland, retitled from the outside (xdotool)."""

    def __init__(self, sway, title):
        self.sway = sway
        self.env = {"DISPLAY": xwayland_display(sway)}
        self.proc = sway.spawn(["xterm", "-T", title, "-e", "sleep", "infinity"], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x_window = wait_until(lambda: self._search(), timeout=15, what="the xterm's X window")

    @property
    def pid(self):
        return self.proc.pid

    def _search(self):
        out = self.sway.run(["xdotool", "search", "--pid", str(self.pid)], env=self.env, capture_output=True,
                            text=True, timeout=10)
        return out.stdout.split()[-1] if out.stdout.split() else None

    def retitle(self, title):
        self.sway.run(["xdotool", "set_window", "--name", title, self.x_window], env=self.env, check=True,
                      timeout=10)

    def stop(self):
        problem = end_process(self.proc, "xterm", False)
        if problem:
            raise AssertionError(problem)


@pytest.fixture
def clients(sway):
    started = []

    def start(kind, title):
        client = kind(sway, title)
        started.append(client)
        return client

    yield start
    stop_every(started)


def front(bundle, client, what):
    # Under the 5-s heartbeat, with room for a connection made again.
    return wait_for_snapshot(bundle, lambda s: s["pid"] == client.pid, timeout=4, what=what)


def test_a_title_too_long_for_a_wayland_message_does_not_end_the_window_names(sway, sway_bundle,
                                                                              start_sway_shell, clients):
    assert len(LONG_TITLE) == 5000
    xterm = clients(XTerm, "tockwise xterm before")
    foot = clients(Foot, "tockwise foot")
    focus(sway, xterm.pid)
    shell = start_sway_shell(sway_bundle, "--helper-only")
    wait_for_snapshot(sway_bundle, lambda s: s["pid"] == xterm.pid and s["sequence"] >= 2, what="xterm in front")

    xterm.retitle(LONG_TITLE)
    # sway holds the whole title: what the shell is told of it is the question.
    wait_until(lambda: (sway.view_of_pid(xterm.pid) or {}).get("name") == LONG_TITLE, timeout=10,
               what="the long title at sway")

    switch_and_check(sway, sway_bundle, [foot, xterm, foot, xterm], xterm_title=LONG_TITLE)
    wait_until(lambda: LOST in shell.stderr(), timeout=5, what="the loss said")
    assert RESUMED not in shell.stderr(), "no connection holds while sway cannot send that title"

    # With a title a message can carry again, a new connection holds.
    xterm.retitle("tockwise xterm after")
    wait_until(lambda: RESUMED in shell.stderr(), timeout=15, what="the announcements resumed")
    switch_and_check(sway, sway_bundle, [foot, xterm, foot], xterm_title="tockwise xterm after")
    said = shell.stderr()
    assert (said.count(LOST), said.count(RESUMED)) == (1, 1), said
    assert "desktop backend: wlroots" in said
    assert shell.proc.poll() is None


def switch_and_check(sway, bundle, order, xterm_title):
    for client in order:
        window = focus(sway, client.pid)
        s = front(bundle, client, f"pid {client.pid} in front")
        assert s["window_id"] == window
        if isinstance(client, Foot):
            assert s["title"] == "tockwise foot"
        else:
            # Cut to what the shell keeps of a title, never another's.
            assert len(s["title"]) >= min(len(xterm_title), 2048) and xterm_title.startswith(s["title"]), s["title"]
