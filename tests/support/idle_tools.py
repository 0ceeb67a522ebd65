"""Time away from input on a Wayland compositor, told by the compositor's idle
protocol and driven by real key presses: the checks both compositors' tests
run, each on a desktop of its own."""

import time

from capture_tools import wait_for_snapshot

NOTIFY_SECONDS = 2  # the compositor says "idle" after this long without input
RETURN_SECONDS = 8  # input after this long without any is written at once
IDLE_SETTINGS = {"TOCKWISE_IDLE_NOTIFY_SECONDS": str(NOTIFY_SECONDS),
                 "TOCKWISE_USER_RETURN_SECONDS": str(RETURN_SECONDS)}
HEARTBEAT_SECONDS = 5
# The figure is whole seconds and read a moment after the snapshot's time
# stamp; the idle event is read on the next pass of the main loop.
TOLERANCE = 1.5
# A snapshot this soon after a key press was written because of it.
RETURN_LATENCY = 1.0


def next_snapshot(bundle, after, timeout=HEARTBEAT_SECONDS + 3, what="the next snapshot"):
    return wait_for_snapshot(bundle, lambda s: s["sequence"] > after["sequence"], timeout=timeout, what=what)


def assert_idle_since(s, pressed):
    """The snapshot's figure for a last key press at wall time `pressed`: 0
    until the compositor's timeout has passed, the time since the press
    after that."""
    away = s["ts"] - pressed
    lowest = 0 if away < NOTIFY_SECONDS + TOLERANCE else away - TOLERANCE
    highest = 0 if away < NOTIFY_SECONDS - 0.5 else away + 0.5
    assert lowest <= s["user_idle_seconds"] <= highest, (
        f"user_idle_seconds {s['user_idle_seconds']} at {away:.2f} s after the last key press")


def check_idle_figure_and_returns(bundle, shell, press_key, source):
    """With no input the figure grows with the heartbeats; a key press after
    more than the threshold is written within one loop pass as 0, without a
    context change; one after less is not written early, and the figure
    counts from it."""
    # From the start-up snapshots' last on, only the heartbeat writes.
    first = wait_for_snapshot(bundle, lambda s: s["sequence"] >= 4 and s.get("user_idle_source") == source,
                              what=f"idle source {source}")
    assert f"tockwise-capture: idle source: {source}\n" in shell.stderr()

    # The time since the start, which a slow start may have taken past the
    # threshold, ends here; the next write, a heartbeat or that return, is
    # followed by 5 s without one.
    press_key()
    s = next_snapshot(bundle, first, what="a heartbeat")
    pressed = time.time()
    press_key()
    figures = []
    while s["ts"] - pressed < RETURN_SECONDS + 1:
        s = next_snapshot(bundle, s, what="a heartbeat")
        assert s["user_idle_source"] == source
        assert_idle_since(s, pressed)
        figures.append(s["user_idle_seconds"])
    assert len(figures) >= 2 and 0 < figures[0] < figures[-1], figures

    # s was written just now, by the heartbeat: the next one is 5 s away.
    pressed = time.time()
    press_key()
    back = next_snapshot(bundle, s, timeout=3, what="the return")
    assert back["ts"] - pressed < RETURN_LATENCY
    assert (back["user_idle_seconds"], back["user_idle_source"]) == (0, source)
    assert back["context_changed_at"] == s["context_changed_at"], "a return is no context change"

    s = next_snapshot(bundle, back, what="the heartbeat after the return")
    assert_idle_since(s, pressed)
    assert s["ts"] - pressed < RETURN_SECONDS - 1, "the next key press comes before the threshold"
    pressed = time.time()
    press_key()
    later = next_snapshot(bundle, s, what="the heartbeat after a short time away")
    assert later["ts"] - s["ts"] > HEARTBEAT_SECONDS - 1, "a short time away is written with the heartbeat"
    assert_idle_since(later, pressed)
