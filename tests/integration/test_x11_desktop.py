"""The X11 side of the desktop, seen through the real shell's frontmost.json:
applications are named through their desktop entries, a quitting
application is written at once, window images prove screen capture, and the
shell survives an X server that goes away and comes back."""

import os
import signal
import subprocess
import time

import pytest

from harness import wait_until
from x11_tools import Terminals

# Well under the 5-s heartbeat: what arrives this fast was written because of
# the event, not on the next heartbeat.
EVENT_LATENCY = 1.5


def snapshot_of(bundle, predicate=lambda s: True):
    s = bundle.read_frontmost()
    return s if s and s.get("permission_phase") == "running" and predicate(s) else None


def wait_for_snapshot(bundle, predicate, timeout=8, what="snapshot"):
    return wait_until(lambda: snapshot_of(bundle, predicate), timeout=timeout, interval=0.02, what=what)


def wait_for_sequence(bundle, at_least, timeout=10):
    return wait_for_snapshot(bundle, lambda s: s["sequence"] >= at_least, timeout=timeout,
                             what=f"sequence >= {at_least}")


@pytest.fixture
def terminals(desktop):
    t = Terminals(desktop)
    yield t
    t.stop_all()


def write_desktop_entry(bundle, desktop_id, name, extra=""):
    folder = os.path.join(bundle.data_home, "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, desktop_id + ".desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=xterm\n{extra}")


def test_an_application_that_quits_is_written_at_once(bundle, start_shell, terminals):
    stays, stays_window = terminals.start("tockwise-stays")
    leaves, _ = terminals.start("tockwise-leaves", wm_class="UXTerm")
    terminals.activate(stays_window)
    start_shell(bundle, "--helper-only")
    base = wait_for_sequence(bundle, 4)
    sent = time.time()
    terminals.stop(leaves)
    s = wait_for_sequence(bundle, base["sequence"] + 1, timeout=6)
    assert s["context_changed_at"] >= sent, "written because of the termination"
    assert s["ts"] - sent < EVENT_LATENCY
    assert s["pid"] == stays.pid


TWO_WINDOWS = """
import signal, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
windows = []
for title in ("tockwise-two-a", "tockwise-two-b"):
    window = Gtk.Window(title=title)
    window.set_default_size(200, 100)
    window.show_all()
    windows.append(window)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: windows.pop().destroy())
Gtk.main()
"""


def test_closing_one_of_two_windows_of_an_application_is_no_termination(desktop, bundle, start_shell, terminals):
    # Without the accessibility bridge, so only the window manager reports.
    app = desktop.spawn(["/usr/bin/python3", "-c", TWO_WINDOWS], env={"NO_AT_BRIDGE": "1"},
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first = wait_until(lambda: terminals.xdotool("search", "--onlyvisible", "--name", "^tockwise-two-a$"),
                           timeout=20, what="first window")
        wait_until(lambda: terminals.xdotool("search", "--onlyvisible", "--name", "^tockwise-two-b$"),
                   timeout=20, what="second window")
        terminals.activate(first)
        start_shell(bundle, "--helper-only")
        base = wait_for_snapshot(bundle, lambda s: s["sequence"] >= 4 and s["pid"] == app.pid)
        app.send_signal(signal.SIGUSR1)
        wait_until(lambda: not terminals.xdotool("search", "--name", "^tockwise-two-b$"), timeout=10,
                   what="second window closed")
        time.sleep(1.5)
        s = snapshot_of(bundle)
        assert s["pid"] == app.pid
        assert s["context_changed_at"] == base["context_changed_at"], "the application is still running"
    finally:
        app.terminate()
        app.wait(timeout=10)


@pytest.mark.parametrize("case", ["xterm", "uxterm", "no entry", "startup wm class", "instance as desktop id",
                                  "gtk application id", "pid from the server"])
def test_frontmost_naming(bundle, start_shell, terminals, case):
    if case == "xterm":
        proc, window = terminals.start("tockwise-plain")
        expected = ("XTerm", "debian-xterm")
    elif case == "uxterm":
        proc, window = terminals.start("tockwise-other", wm_class="UXTerm")
        expected = ("UXTerm", "debian-uxterm")
    elif case == "no entry":
        proc, window = terminals.start("tockwise-noentry", wm_class="TockwiseNoEntry")
        expected = ("TockwiseNoEntry", "")
    elif case == "startup wm class":
        write_desktop_entry(bundle, "tockwise-probe", "Probe Terminal", "StartupWMClass=TockwiseProbe\n")
        proc, window = terminals.start("tockwise-probe-window", wm_class="TockwiseProbe")
        expected = ("Probe Terminal", "tockwise-probe")
    elif case == "instance as desktop id":
        write_desktop_entry(bundle, "tockwise-instance", "Instance Named")
        proc, window = terminals.start("tockwise-instance", wm_class="SomethingElse")
        expected = ("Instance Named", "tockwise-instance")
    elif case == "gtk application id":
        write_desktop_entry(bundle, "org.tockwise.GtkProbe", "Gtk Probe")
        proc, window = terminals.start("tockwise-gtk", wm_class="UXTerm")
        terminals.set_property(window, "_GTK_APPLICATION_ID", "8u", "org.tockwise.GtkProbe")
        expected = ("Gtk Probe", "org.tockwise.GtkProbe")
    else:
        proc, window = terminals.start("tockwise-nopid")
        terminals.remove_property(window, "_NET_WM_PID")
        assert "not found" in terminals.run(["xprop", "-id", window, "_NET_WM_PID"]).stdout
        expected = ("XTerm", "debian-xterm")
    terminals.activate(window)
    start_shell(bundle, "--helper-only")
    s = wait_for_sequence(bundle, 4)
    assert s["pid"] == proc.pid
    assert (s["app"], s["bundle_id"]) == expected


@pytest.mark.parametrize("applications_folder_exists", [True, False])
def test_an_entry_installed_while_running_names_the_application(bundle, start_shell, terminals,
                                                                 applications_folder_exists):
    if applications_folder_exists:
        os.makedirs(os.path.join(bundle.data_home, "applications"))
    proc, window = terminals.start("tockwise-late", wm_class="TockwiseLate")
    terminals.activate(window)
    start_shell(bundle, "--helper-only")
    s = wait_for_sequence(bundle, 4)
    assert (s["pid"], s["app"], s["bundle_id"]) == (proc.pid, "TockwiseLate", "")
    write_desktop_entry(bundle, "tockwise-late", "Late Entry", "StartupWMClass=TockwiseLate\n")
    s = wait_for_snapshot(bundle, lambda s: s["app"] == "Late Entry", timeout=15, what="the new entry's name")
    assert s["bundle_id"] == "tockwise-late"


@pytest.mark.parametrize("session_type, window, granted", [
    ("x11", "none", True),           # an X11 session grants capture outright
    # On a Wayland session the X server is only XWayland, which sees X clients
    # alone: its window list and images prove nothing about the session, so
    # even a visible X window grants nothing there.
    ("wayland", "visible", False),
    ("wayland", "minimised", False),
    ("wayland", "none", False),
])
def test_screen_recording_follows_the_session_and_window_images(bundle, start_shell, terminals,
                                                                   session_type, window, granted):
    if window != "none":
        _, xid = terminals.start("tockwise-capture-target")
        if window == "minimised":
            terminals.xdotool("windowminimize", "--sync", xid)
    start_shell(bundle, "--helper-only", env={"XDG_SESSION_TYPE": session_type})
    s = wait_for_sequence(bundle, 4)
    assert s["screen_recording_granted"] is granted


@pytest.mark.parametrize("display", ["", ":9876"])
def test_no_x_server_means_no_frontmost_application(bundle, start_shell, display):
    shell = start_shell(bundle, "--helper-only", env={"DISPLAY": display})
    s = wait_for_sequence(bundle, 4)
    assert (s["app"], s["pid"], s["bundle_id"], s["window_id"]) == ("unknown", 0, "", 0)
    assert s["screen_recording_granted"] is False
    assert shell.proc.poll() is None


class PrivateServer:
    """An X server with a window manager on a display of its own, which the
    test can end and start again on the same display number. While it is
    down the number stays reserved (its lock file names this test's process).
    The number comes from far above those that other servers started with
    -displayfd take (the lowest free), so none takes it over in the moment
    between the server's end and the reservation."""

    FIRST_NUMBER = 600

    def __init__(self, desktop):
        self.desktop = desktop
        self.number = None
        self.procs = []

    def _spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, env={**os.environ, **self.desktop.env, **self.env}, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.procs.append(proc)
        return proc

    @property
    def env(self):
        return {"DISPLAY": f":{self.number}"} if self.number is not None else {}

    @property
    def _lock_file(self):
        return f"/tmp/.X{self.number}-lock"

    def start(self):
        if self.number is None:
            self.number = next(n for n in range(self.FIRST_NUMBER, self.FIRST_NUMBER + 300)
                               if not os.path.exists(f"/tmp/.X{n}-lock")
                               and not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        else:
            os.remove(self._lock_file)
        self._spawn(["Xvfb", f":{self.number}", "-screen", "0", "800x600x24", "-nolisten", "tcp"])
        wait_until(lambda: subprocess.run(["xprop", "-root"], env={**os.environ, **self.env},
                                          capture_output=True).returncode == 0, timeout=15, what="X server")
        self._spawn(["openbox", "--sm-disable"])
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env={**os.environ, **self.env},
            capture_output=True, text=True).stdout, timeout=15, what="openbox")

    def stop(self, keep_number=False):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.procs.clear()
        if keep_number:
            with open(self._lock_file, "x") as f:
                f.write("%10d\n" % os.getpid())


@pytest.fixture
def private_server(desktop):
    server = PrivateServer(desktop)
    server.start()
    yield server
    server.stop()


def test_a_server_that_goes_away_and_comes_back(desktop, bundle, start_shell, private_server):
    first_terms = Terminals(desktop, env=private_server.env)
    first, first_window = first_terms.start("tockwise-before")
    first_terms.activate(first_window)
    shell = start_shell(bundle, "--helper-only", env=private_server.env)
    s = wait_for_sequence(bundle, 4)
    assert s["pid"] == first.pid

    private_server.stop(keep_number=True)
    stopped = time.time()
    first_terms.stop_all()
    gone = wait_for_snapshot(bundle, lambda s: s["pid"] == 0, timeout=8, what="no frontmost application")
    assert gone["app"] == "unknown"
    # Written when the connection broke, not at the next heartbeat.
    assert gone["captured_at"] - stopped < EVENT_LATENCY
    assert shell.proc.poll() is None

    private_server.start()
    terms = Terminals(desktop, env=private_server.env)
    try:
        again, again_window = terms.start("tockwise-again")
        terms.activate(again_window)
        # The next heartbeat reconnects.
        back = wait_for_snapshot(bundle, lambda s: s["pid"] == again.pid, timeout=8, what="reconnected")
        assert back["app"] == "XTerm"
        # The workspace watch follows the new connection: activation is
        # written at once again.
        later, later_window = terms.start("tockwise-later", wm_class="UXTerm")
        terms.activate(again_window)
        wait_for_snapshot(bundle, lambda s: s["pid"] == again.pid and s["sequence"] > back["sequence"],
                          timeout=8, what="back in front")
        sent = time.time()
        terms.activate(later_window)
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == later.pid, timeout=6, what="activation after reconnect")
        assert s["context_changed_at"] >= sent
        assert s["ts"] - sent < EVENT_LATENCY
    finally:
        terms.stop_all()
