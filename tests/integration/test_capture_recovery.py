"""Capture recovers by itself when the desktop's accessibility services
restart under it, as they do after a crash."""

import os
import signal

import dbus
import pytest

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


def ended(pid):
    """Whether process `pid` is gone (a zombie counts: it runs no more)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def process_of(bus, name):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return int(daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))


def end_bus(old, how):
    """Ends the bus's processes as a session's stop ends them, or as a crash
    does: then the launcher leaves its address on the display behind."""
    if how == "stopped":
        # The launcher takes its bus daemon with it; the registry, left on a
        # bus that is gone, is ended as a session ends it.
        os.kill(old["launcher"], signal.SIGTERM)
        wait_until(lambda: ended(old["bus daemon"]), timeout=10, what="the old bus daemon gone")
        os.kill(old["registry"], signal.SIGTERM)
    else:
        for pid in old.values():
            os.kill(pid, signal.SIGKILL)
    for name, pid in old.items():
        wait_until(lambda: ended(pid), timeout=10, what=f"the old {name} gone")


@pytest.mark.parametrize("how", ["stopped", "crashed"])
def test_a_restarted_accessibility_bus_is_followed(desktop, bundle, start_shell, how):
    desktop.set_a11y_enabled(True)
    before = FixtureApp(desktop)
    after = None
    try:
        before.activate()
        shell = start_shell(bundle, "--helper-only")
        wait_for_snapshot(bundle, lambda s: s["pid"] == before.pid and has_evidence(s), timeout=15,
                          what="evidence before the restart")
        bus = desktop.a11y_bus()
        wait_until(lambda: desktop.registry_pid(bus) > 0, timeout=10, what="a registry on the first bus")
        old = {"launcher": process_of(desktop.session_bus(), "org.a11y.Bus"),
               "bus daemon": process_of(bus, "org.freedesktop.DBus"),
               "registry": desktop.registry_pid(bus)}
        assert all(pid > 0 for pid in old.values()), old
        # Held while the new bus fills, as a helper that notices late would be.
        # libatspi keeps the old registry's unique name as its registry's for
        # good: an application the new bus gives that name stays unreadable,
        # which a helper back first on the new bus would make likely.
        os.kill(shell.pid, signal.SIGSTOP)
        try:
            end_bus(old, how)
            # The session bus starts a new launcher for whoever asks first; its
            # switch starts off, as a desktop's setting would set it again.
            desktop.set_a11y_enabled(True)
            address = str(desktop.session_bus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
                dbus_interface="org.a11y.Bus"))
            assert process_of(desktop.session_bus(), "org.a11y.Bus") != old["launcher"]
            after = FixtureApp(desktop, env={"AT_SPI_BUS_ADDRESS": address})
            after.activate()
            new_bus = dbus.bus.BusConnection(address)
            wait_until(lambda: registry_lists(new_bus, after.pid), timeout=15,
                       what="the new registry lists the fixture")
        finally:
            os.kill(shell.pid, signal.SIGCONT)
        wait_until(lambda: "capture is back on the new accessibility bus" in shell.stderr(), timeout=10,
                   what="capture back on the new bus")
        listed = bundle.read_frontmost()["sequence"]
        s = wait_for_snapshot(bundle, lambda s: s["sequence"] > listed + 1, timeout=12, what="two heartbeats")
        assert s["pid"] == after.pid and has_evidence(s), f"no evidence on the new bus: {s} {shell.stderr()}"
        said = shell.stderr()
        assert said.count("the accessibility bus went away") == 1, said
        assert said.count("capture is back on the new accessibility bus") == 1, said
        assert "assertion" not in said and "CRITICAL" not in said, said
        assert shell.proc.poll() is None, said
    finally:
        # The application of the first bus outlives it.
        stop_every([app for app in (before, after) if app])
