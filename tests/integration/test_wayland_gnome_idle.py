"""Time away from input on GNOME Shell, from Mutter's idle monitor: every
snapshot carries the idle time, which grows with the heartbeats and comes
back to 0 with input; input after the return threshold without any is
written at once, every time, and input before it waits for the heartbeat;
only the monitor's owner may tell of a return; a restarted GNOME Shell gets
the watches again."""

import time

import dbus
import dbus.lowlevel
import pytest

from capture_tools import wait_for_snapshot
from harness import start_shell_fixture, wait_until
from gnome_session import IDLE_MONITOR
from gnome_tools import gnome_session

SOURCE = "mutter-idle-monitor"
# Short enough that a test waits seconds for it, and well over one 5-s
# heartbeat, so input within a heartbeat of other input is no return.
RETURN_SECONDS = 8
SHORT_RETURN = {"TOCKWISE_USER_RETURN_SECONDS": str(RETURN_SECONDS)}
# A snapshot at least this long after the one before it was the heartbeat's,
# not one an event asked for.
HEARTBEAT_GAP = 4.5
# From the input to the snapshot that tells of the return: one loop pass.
RETURN_LATENCY = 1.0
MONITOR_PATH = "/org/gnome/Mutter/IdleMonitor/Core"

INPUTS = {
    "a key press": lambda gnome: gnome.press_keys("Shift_L"),
    "a pointer move": lambda gnome: gnome.move_pointer(7, 4),
}


@pytest.fixture(scope="module")
def gnome():
    session = gnome_session()
    try:
        yield session
        assert session.shell.poll() is None, f"gnome-shell ended during the tests: {session.shell_log_tail()}"
    finally:
        session.stop()


start_shell = start_shell_fixture("gnome")


def idle_snapshot(bundle, predicate=lambda s: True, timeout=10, what="an idle time"):
    return wait_for_snapshot(bundle, lambda s: "user_idle_seconds" in s and predicate(s), timeout=timeout, what=what)


def next_snapshot(bundle, after, timeout=8, what="the next snapshot"):
    return wait_for_snapshot(bundle, lambda s: s["sequence"] > after["sequence"], timeout=timeout, what=what)


def away(bundle, since, seconds, what="time away"):
    """The first snapshot that tells at least `seconds` away; the watch
    fired a second before, so the shell has heard of it. The file is seen
    as it is written: the next heartbeat is 5 s away."""
    s = idle_snapshot(bundle, lambda s: s["user_idle_seconds"] >= seconds + 1 and s["monotonic_ts"] > since,
                      timeout=seconds + 15, what=what)
    assert s["user_idle_source"] == SOURCE
    return s


def assert_written_at_once(gnome, bundle, beat, give_input):
    """Input right after `beat`: the snapshot of the return comes before the
    next heartbeat, tells 0 s away and marks no context change."""
    sent = time.monotonic()
    give_input(gnome)
    back = next_snapshot(bundle, beat, timeout=4, what="the return")
    assert (back["user_idle_seconds"], back["user_idle_source"]) == (0, SOURCE)
    assert back["monotonic_ts"] - sent < RETURN_LATENCY, "the return is written at once, not at the heartbeat"
    assert back["sequence"] == beat["sequence"] + 1
    assert back["context_changed_at"] == beat["context_changed_at"]
    return back


def assert_heartbeat_next(bundle, beat, what):
    s = next_snapshot(bundle, beat, what=what)
    assert s["sequence"] == beat["sequence"] + 1
    assert s["monotonic_ts"] - beat["monotonic_ts"] >= HEARTBEAT_GAP, f"{what} was written before the heartbeat"
    return s


def start_after_input(gnome, bundle, start_shell, give_input=INPUTS["a key press"], env=None):
    """The shell started right after input, so it has its watches long
    before the first time away reaches the threshold; its first snapshot."""
    give_input(gnome)
    shell = start_shell(bundle, "--helper-only", env=env)
    return shell, idle_snapshot(bundle)


@pytest.mark.parametrize("input_name", list(INPUTS))
def test_input_after_the_threshold_is_written_at_once_every_time(gnome, bundle, start_shell, input_name):
    give_input = INPUTS[input_name]
    shell, first = start_after_input(gnome, bundle, start_shell, give_input, SHORT_RETURN)
    assert first["user_idle_source"] == SOURCE
    wait_until(lambda: "tockwise-capture: idle source: mutter-idle-monitor" in shell.stderr(), timeout=5,
               what="the idle source line")

    # Mutter arms its idle watch again after each return; the watch for the
    # input after it is added anew each time.
    since = first["monotonic_ts"]
    for _ in range(2):
        beat = away(bundle, since, RETURN_SECONDS)
        back = assert_written_at_once(gnome, bundle, beat, give_input)
        since = back["monotonic_ts"]

    # Input a heartbeat after the return, well within the threshold: the
    # heartbeat writes it, nothing before.
    beat = next_snapshot(bundle, back, what="the heartbeat after the return")
    assert 0 < beat["user_idle_seconds"] < RETURN_SECONDS
    sent = time.monotonic()
    give_input(gnome)
    short = assert_heartbeat_next(bundle, beat, "input before the threshold")
    assert short["user_idle_seconds"] <= short["monotonic_ts"] - sent, "the input counted"


# Takes over a minute: the one GNOME test of the return at its real
# threshold (60 s, nothing set), which also follows the idle time growing
# with every heartbeat along the way.
def test_the_idle_time_grows_with_the_heartbeats_and_a_return_after_the_real_60_s_is_written_at_once(
        gnome, bundle, start_shell):
    before = time.monotonic()
    start_after_input(gnome, bundle, start_shell)
    after = time.monotonic()
    s = idle_snapshot(bundle, lambda s: s["monotonic_ts"] > after, what="a snapshot after the input")
    seen = []
    while s["user_idle_seconds"] < 61:
        # Mutter counts from the input, which came between before and after;
        # the snapshot reads it a moment before it is stamped.
        elapsed = s["monotonic_ts"] - before
        assert s["monotonic_ts"] - after - 2.0 <= s["user_idle_seconds"] <= elapsed, (s, elapsed)
        assert s["user_idle_source"] == SOURCE
        seen.append(s["user_idle_seconds"])
        s = next_snapshot(bundle, s, what="the next heartbeat")
    assert seen == sorted(seen) and seen[-1] - seen[0] >= 50, seen
    assert_written_at_once(gnome, bundle, s, INPUTS["a key press"])


def shell_connections(gnome, pid):
    """Every unique name on the session bus that the process `pid` holds."""
    driver = dbus.Interface(gnome.session_bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    names = []
    for name in driver.ListNames():
        if not name.startswith(":"):
            continue
        try:
            if int(driver.GetConnectionUnixProcessID(name)) == pid:
                names.append(str(name))
        except dbus.DBusException:
            continue
    return names


def forge_watch_fired(gnome, destinations, ids):
    """WatchFired as Mutter sends it, addressed to each destination, from the
    test's own connection, which does not own the monitor."""
    bus = gnome.session_bus()
    for destination in destinations:
        for watch_id in ids:
            message = dbus.lowlevel.SignalMessage(MONITOR_PATH, IDLE_MONITOR, "WatchFired")
            message.set_destination(destination)
            message.append(dbus.UInt32(watch_id))
            bus.send_message(message)
    bus.flush()


def test_only_the_monitors_owner_tells_of_a_return(gnome, bundle, start_shell):
    shell, first = start_after_input(gnome, bundle, start_shell, env=SHORT_RETURN)
    names = wait_until(lambda: shell_connections(gnome, shell.pid), timeout=5, what="the shell's bus names")
    beat = away(bundle, first["monotonic_ts"], RETURN_SECONDS)
    # Mutter numbers its watches from 1 for the whole compositor: these cover
    # the ones the shell holds.
    forge_watch_fired(gnome, names, range(1, 500))
    beat = assert_heartbeat_next(bundle, beat, "a forged WatchFired")
    assert beat["user_idle_seconds"] >= RETURN_SECONDS
    assert_written_at_once(gnome, bundle, beat, INPUTS["a key press"])


# Last in the file: it leaves the module's session on a new GNOME Shell.
def test_a_restarted_gnome_shell_gets_the_watches_again(gnome, bundle, start_shell):
    shell, _ = start_after_input(gnome, bundle, start_shell, env=SHORT_RETURN)
    owner = gnome.idle_monitor_owner()
    gnome.restart_shell()
    restarted = time.monotonic()
    assert gnome.idle_monitor_owner() not in (None, owner)
    beat = away(bundle, restarted, RETURN_SECONDS, what="time away on the new GNOME Shell")
    lines = [line for line in shell.stderr().splitlines() if "idle source:" in line]
    assert lines[-1] == "tockwise-capture: idle source: mutter-idle-monitor", lines
    assert_written_at_once(gnome, bundle, beat, INPUTS["a key press"])
