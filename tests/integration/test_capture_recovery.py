"""Capture recovers by itself when the desktop's accessibility services
restart under it, as they do after a crash."""

import os
import signal

import dbus

from capture_tools import FixtureApp, has_evidence, wait_for_snapshot
from harness import stop_every, wait_until


def registry_lists(bus, pid):
    """Whether the registry on `bus` lists an application of process `pid`."""
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for name, _path in root.GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        try:
            if int(daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")) == pid:
                return True
        except dbus.DBusException:
            pass
    return False


def test_a_restarted_registry_is_followed(desktop, bundle, start_shell):
    desktop.set_a11y_enabled(True)
    app = FixtureApp(desktop)
    try:
        app.activate()
        shell = start_shell(bundle, "--helper-only")
        wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s), timeout=15,
                          what="evidence before the restart")
        bus = desktop.a11y_bus()
        old = desktop.registry_pid(bus)
        assert old > 0
        os.kill(old, signal.SIGKILL)
        wait_until(lambda: desktop.registry_pid(bus) != old, timeout=10, what="the old registry gone")
        # The helper's heartbeats go on while no registry runs.
        gone = bundle.read_frontmost()["sequence"]
        wait_for_snapshot(bundle, lambda s: s["sequence"] > gone, timeout=8, what="a snapshot without a registry")
        # Started again by the bus, as after a crash.
        bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "StartServiceByName", "su", ("org.a11y.atspi.Registry", 0))
        wait_until(lambda: registry_lists(bus, app.pid), timeout=15, what="the new registry lists the fixture")
        listed = bundle.read_frontmost()["sequence"]
        s = wait_for_snapshot(bundle, lambda s: s["sequence"] > listed + 1, timeout=12, what="two heartbeats")
        assert s["pid"] == app.pid and has_evidence(s), f"no evidence after the registry came back: {s} {shell.stderr()}"
        assert shell.proc.poll() is None, shell.stderr()
    finally:
        stop_every([app])
