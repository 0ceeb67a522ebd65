"""Fixtures of the GNOME Wayland tests: a headless GNOME Shell with the
bundle's extension, the shell started on it, and native Wayland clients
switched through the Shell's own test hook."""

import os
import subprocess

import pytest

from capture_tools import FixtureApp
from harness import BUILD_DIR, end_process, wait_until
from gnome_session import EXTENSION_UUID, GnomeSession

EXTENSION_DIR = os.path.join(BUILD_DIR, "bundle", "TockwiseCapture.app", "Contents", "Resources",
                             "gnome-shell-extension", EXTENSION_UUID)


def gnome_session(extension_enabled=True, before_shell=None):
    return GnomeSession(EXTENSION_DIR, extension_enabled=extension_enabled, before_shell=before_shell).start()


def shown_window(session, pid, timeout=20):
    """The window of `pid` once it is on show: the Shell focuses a new window
    when its first frame arrives, which may be after the window was mapped;
    a switch made before then would be undone by it."""
    window = session.window_of(pid, timeout=timeout)
    wait_until(lambda: session.focused_window() == window, timeout=timeout, what=f"window {window} shown")
    return window


class WaylandFixture(FixtureApp):
    """The fixture application as a native Wayland client; its window is
    the one GNOME Shell manages for its process."""

    def __init__(self, session, *args, env=None):
        super().__init__(session, *args, env=env)
        assert self.window == 0, "a Wayland client has no X window"
        self.window = shown_window(session, self.pid)

    def activate(self):
        self.desktop.activate(self.window)


class Gedit:
    def __init__(self, session, path):
        self.session = session
        self.proc = session.spawn(["gedit", "--standalone", str(path)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.window = shown_window(session, self.proc.pid, timeout=30)
        self.end_observed = False

    @property
    def pid(self):
        return self.proc.pid

    def activate(self):
        self.session.activate(self.window)

    def stop(self):
        problem = end_process(self.proc, "gedit", self.end_observed)
        if problem:
            raise AssertionError(problem)


def extension_window(session, window_id):
    """The extension's own record of a window, as a client of its bus reads it."""
    import dbus
    from gnome_session import WINDOW_LIST, WINDOW_LIST_PATH
    obj = session.session_bus().get_object(WINDOW_LIST, WINDOW_LIST_PATH)
    windows = dbus.Interface(obj, WINDOW_LIST).Windows()
    return next(({str(k): v for k, v in w.items()} for w in windows if int(w["id"]) == window_id), None)


def wait_until_title(session, window_id, title):
    wait_until(lambda: any(w["id"] == window_id and w["title"] == title for w in session.windows()), timeout=10,
               what=f"window {window_id} titled {title!r}")


@pytest.fixture
def fixture_app(gnome):
    """The GTK fixture on the GNOME desktop of the test file, in front."""
    app = WaylandFixture(gnome, "--no-password")
    app.activate()
    yield app
    app.stop()
