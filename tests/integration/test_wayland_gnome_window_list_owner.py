"""GNOME Wayland with another client of the session bus owning the window
list's name (com.tockwise.Capture.WindowList) before GNOME Shell starts, so
the real extension waits behind it: that client answers with a window of its
own process and keeps signalling focus changes, yet no snapshot carries its
application or pid. The real extension, at the Shell's own connection, still
names the front window; with the extension disabled the client's list does
not count as the window list at all."""

import json
import subprocess
import sys
import time

import dbus
import pytest

from capture_tools import has_evidence, wait_for_snapshot
from harness import end_process, start_shell_fixture, wait_until
from gnome_session import EXTENSION_UUID, SHELL, WINDOW_LIST, WINDOW_LIST_PATH
from gnome_tools import fixture_app, gnome_session  # noqa: F401

FORGED_APP = "org.example.Forged"
FORGED_TITLE = "Window of another client"
FORGED_ID = 987654

# A separate process that owns the window list's name and answers as the
# extension would, naming its own pid, focused; it signals a focus change
# and a title change every 100 ms so an event of its own is always at hand.
STAND_IN = r"""
import os, sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "com.tockwise.Capture.WindowList"
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

def window():
    return dbus.Dictionary({
        "id": dbus.UInt64(%(id)d), "title": %(title)r, "app_id": %(app)r, "desktop_entry": "",
        "app_name": "Forged", "pid": dbus.Int32(os.getpid()), "x": dbus.Int32(0), "y": dbus.Int32(0),
        "width": dbus.Int32(800), "height": dbus.Int32(600), "kind": "normal", "focused": True}, signature="sv")

class List(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="", out_signature="a{sv}")
    def FocusedWindow(self):
        return window()

    @dbus.service.method(IFACE, in_signature="", out_signature="aa{sv}")
    def Windows(self):
        return dbus.Array([window()], signature="a{sv}")

    @dbus.service.signal(IFACE, signature="taa{sv}")
    def FocusChanged(self, id, windows):
        pass

    @dbus.service.signal(IFACE, signature="ts")
    def TitleChanged(self, id, title):
        pass

served = List(bus, %(path)r)
name = dbus.service.BusName(IFACE, bus, do_not_queue=True)

def speak():
    served.FocusChanged(dbus.UInt64(%(id)d), served.Windows())
    served.TitleChanged(dbus.UInt64(%(id)d), %(title)r)
    return True

loop = GLib.MainLoop()
GLib.timeout_add(100, speak)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
print("ready", flush=True)
loop.run()
""" % {"id": FORGED_ID, "title": FORGED_TITLE, "app": FORGED_APP, "path": WINDOW_LIST_PATH}


def start_stand_in(session):
    proc = session.spawn([sys.executable, "-c", STAND_IN], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert proc.stdout.readline().strip() == b"ready", proc.stderr.read().decode("utf-8", "replace")
    assert process_of_name(session, WINDOW_LIST) == proc.pid
    session.stand_in = proc


def process_of_name(session, name):
    bus = session.session_bus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    return int(daemon.GetConnectionUnixProcessID(name))


@pytest.fixture(scope="module")
def gnome():
    session = gnome_session(before_shell=start_stand_in)
    problem = None
    try:
        wait_until(lambda: real_windows(session) is not None, timeout=30, what="the extension at the Shell")
        yield session
    finally:
        # The stand-in must have lived through every test, and end on SIGTERM.
        problem = end_process(session.stand_in, "window-list stand-in", False)
        session.stop()
    assert problem is None, problem


start_shell = start_shell_fixture("gnome")


def shell_owner(session):
    return str(session.session_bus().get_name_owner(SHELL))


def real_windows(session):
    """The real extension's list, asked at the Shell's own connection; None
    while it does not answer there."""
    try:
        obj = session.session_bus().get_object(shell_owner(session), WINDOW_LIST_PATH)
        return dbus.Interface(obj, WINDOW_LIST).Windows(timeout=2)
    except dbus.DBusException:
        return None


def records_through(bundle, predicate, timeout=15):
    """Every distinct record of frontmost.json up to the first that
    `predicate` accepts, which ends the list."""
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        record = bundle.read_frontmost()
        if record and (not seen or record != seen[-1]):
            seen.append(record)
            if predicate(record):
                return seen
        time.sleep(0.002)
    raise AssertionError(f"no record accepted within {timeout}s; the last: {json.dumps(seen[-1:])}")


def assert_nothing_forged(records, stand_in_pid):
    for record in records:
        assert record.get("pid") != stand_in_pid, record
        assert record.get("window_id") != FORGED_ID, record
        assert FORGED_APP not in (record.get("app"), record.get("bundle_id")), record
        assert record.get("title") != FORGED_TITLE, record


def test_the_other_owner_of_the_name_is_not_the_window_list(gnome, bundle, start_shell, fixture_app):
    # The setting holds: the stand-in owns the name, the real extension
    # answers only at the Shell's own connection.
    assert process_of_name(gnome, WINDOW_LIST) == gnome.stand_in.pid
    assert gnome.session_bus().get_name_owner(WINDOW_LIST) != shell_owner(gnome)
    assert any(int(w["pid"]) == fixture_app.pid and bool(w["focused"]) for w in real_windows(gnome))

    shell = start_shell(bundle, "--helper-only")
    records = records_through(bundle, lambda s: s.get("pid") == fixture_app.pid and has_evidence(s))
    front = records[-1]
    assert "tockwise-capture: desktop backend: GNOME Shell" in shell.stderr()
    assert (front["window_id"], front["screen_recording_granted"]) == (fixture_app.window, True)
    assert front["app"] == "tockwise-fixture-app"
    # Through a heartbeat, while the stand-in keeps signalling its window.
    beat = front["sequence"]
    records += records_through(bundle, lambda s: s.get("sequence", 0) > beat + 1, timeout=15)
    assert_nothing_forged(records, gnome.stand_in.pid)
    assert records[-1]["pid"] == fixture_app.pid


def test_without_the_extension_the_other_owner_counts_for_nothing(gnome, bundle, start_shell, fixture_app):
    extensions = dbus.Interface(gnome.session_bus().get_object(SHELL, "/org/gnome/Shell"),
                                "org.gnome.Shell.Extensions")
    assert extensions.DisableExtension(EXTENSION_UUID)
    try:
        wait_until(lambda: real_windows(gnome) is None, timeout=10, what="the extension gone from the Shell")
        shell = start_shell(bundle, "--helper-only")
        records = records_through(bundle, lambda s: s.get("pid") == fixture_app.pid and s["sequence"] >= 2)
        front = records[-1]
        assert "tockwise-capture: desktop backend: GNOME Shell" in shell.stderr()
        # AT-SPI's active frame names the front application; no window list.
        assert (front["window_id"], front["screen_recording_granted"]) == (0, False)
        assert front["app"] == "tockwise-fixture-app"
        assert_nothing_forged(records, gnome.stand_in.pid)
    finally:
        extensions.EnableExtension(EXTENSION_UUID)
        wait_until(lambda: real_windows(gnome) is not None, timeout=30, what="the extension back at the Shell")
    assert gnome.stand_in.poll() is None
