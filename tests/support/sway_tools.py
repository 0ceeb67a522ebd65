"""The headless sway desktop of the Wayland tests: the session, a bundle the
test user owns, the shell and the clients run as that user, and the windows
named by sway's container ids."""

import os
import subprocess

import pytest

from harness import Bundle, end_process, start_shell_fixture, wait_until
from sway_session import SwaySession
import test_user


@pytest.fixture(scope="session")
def sway():
    session = SwaySession().start()
    try:
        yield session
    finally:
        session.stop()


@pytest.fixture
def sway_a11y(sway):
    sway.set_a11y_enabled(True)
    yield sway


@pytest.fixture
def sway_bundle(sway):
    # The shell runs as the test user: its bundle copy and data are that user's.
    root = sway.user_dir("tockwise-project-")
    bundle = Bundle(root)
    test_user.chown_tree(root, sway.user)
    yield bundle
    test_user.remove_dir(root)


start_sway_shell = start_shell_fixture("sway", name="start_sway_shell")


def view_of(sway, pid, timeout=15):
    """sway's view of the process's window, once it has one."""
    return wait_until(lambda: sway.view_of_pid(pid), timeout=timeout, what=f"a window of pid {pid}")


def focus(sway, pid):
    """Brings the process's window to the front, as a user would (swaymsg);
    answers its container id."""
    view = view_of(sway, pid)
    assert sway.focus(view["id"]), "swaymsg focus"
    wait_until(lambda: (sway.focused_view() or {}).get("id") == view["id"], timeout=10, what="window focused")
    return view["id"]


class Foot:
    """A foot terminal whose title is set from the outside: every line written
    to `retitle` becomes its title (through the terminal's title sequence)."""

    def __init__(self, sway, title):
        self.sway = sway
        self.folder = sway.user_dir("tockwise-foot-")
        self.fifo = os.path.join(self.folder, "titles")
        os.mkfifo(self.fifo)
        os.chown(self.fifo, sway.user.uid, sway.user.gid)
        # Held open for reading and writing, the pipe never reads as ended
        # between two titles, so the loop (and the terminal) never stops.
        script = f'exec 3<> "{self.fifo}"; while read -r t <&3; do printf "\\033]2;%s\\007" "$t"; done'
        self.proc = sway.spawn(["foot", "--title", title, "sh", "-c", script],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.con_id = view_of(sway, self.proc.pid)["id"]
        self.end_observed = False

    @property
    def pid(self):
        return self.proc.pid

    def retitle(self, title):
        with open(self.fifo, "w") as f:
            f.write(title + "\n")

    def end(self):
        self.end_observed = True
        self.proc.terminate()
        self.proc.wait(timeout=15)

    def stop(self):
        problem = end_process(self.proc, "foot", self.end_observed)
        test_user.remove_dir(self.folder)
        if problem:
            raise AssertionError(problem)
