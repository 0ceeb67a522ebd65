"""The user's time away from input on X11, as the X server's screen-saver
extension counts it, driven by real input (XTest through xdotool). Input
after a time away is written at once; going idle waits for the heartbeat."""

import time

from capture_tools import FixtureApp, has_evidence, wait_for_snapshot
from harness import desktop_fixture, start_shell_fixture, stop_every

# Well under the 5-s heartbeat: a snapshot this soon after the key press
# was written because of it.
EVENT_LATENCY = 1.0


def press_a_key(desktop):
    desktop.xdotool("key", "shift")
    return time.monotonic()


def next_snapshot(bundle, after, timeout=8):
    return wait_for_snapshot(bundle, lambda s: s["sequence"] > after["sequence"], timeout=timeout,
                             what="the next snapshot")


def idle_for(bundle, seconds, timeout):
    return wait_for_snapshot(bundle, lambda s: s.get("user_idle_seconds", -1) >= seconds, timeout=timeout,
                             what=f"{seconds} s without input")


def returned_at_once(desktop, bundle, idle):
    """Presses a key right after a heartbeat; the snapshot that shows the
    return must come long before the next heartbeat."""
    beat = next_snapshot(bundle, idle)
    pressed = press_a_key(desktop)
    back = wait_for_snapshot(bundle, lambda s: s["sequence"] > beat["sequence"] and s["user_idle_seconds"] == 0,
                             timeout=8, what="the return")
    assert back["monotonic_ts"] - pressed < EVENT_LATENCY, "the return waited for the heartbeat"
    assert back["context_changed_at"] == beat["context_changed_at"], "a return marks no context change"
    return back


def test_idle_time_grows_with_the_heartbeats_and_input_resets_it(desktop, bundle, start_shell):
    shell = start_shell(bundle, "--helper-only")
    press_a_key(desktop)
    first = wait_for_snapshot(bundle, lambda s: s.get("user_idle_seconds") == 0, timeout=8, what="active")
    assert first["user_idle_source"] == "x11-screensaver"
    later = next_snapshot(bundle, first)
    later = next_snapshot(bundle, later)
    grown = later["user_idle_seconds"] - first["user_idle_seconds"]
    elapsed = later["monotonic_ts"] - first["monotonic_ts"]
    assert abs(grown - elapsed) <= 1.5, f"idle grew {grown} s in {elapsed:.1f} s"
    pressed = press_a_key(desktop)
    after = next_snapshot(bundle, later)
    assert after["user_idle_seconds"] <= after["monotonic_ts"] - pressed + 1, "input did not reset the figure"
    assert shell.stderr().count("idle source: x11-screensaver") == 1


def test_a_return_after_a_short_threshold_is_written_at_once(desktop, bundle, start_shell):
    start_shell(bundle, "--helper-only", env={"TOCKWISE_USER_RETURN_SECONDS": "3"})
    press_a_key(desktop)
    idle = idle_for(bundle, 4, timeout=15)
    back = returned_at_once(desktop, bundle, idle)
    # Input well within the threshold is no return: the heartbeat writes next.
    press_a_key(desktop)
    s = next_snapshot(bundle, back)
    assert s["monotonic_ts"] - back["monotonic_ts"] > 4, "input without a time away was written as a return"


def test_a_return_after_the_real_minute_is_written_at_once(desktop, bundle, start_shell):
    start_shell(bundle, "--helper-only")
    press_a_key(desktop)
    idle = idle_for(bundle, 61, timeout=75)
    returned_at_once(desktop, bundle, idle)


desktop_without_the_extension = desktop_fixture("desktop_without_the_extension", scope="module",
                                                x_extensions_off=("MIT-SCREEN-SAVER",))
start_shell_without_the_extension = start_shell_fixture("desktop_without_the_extension",
                                                        name="start_shell_without_the_extension")


def test_without_the_extension_both_keys_are_absent_and_capture_goes_on(desktop_without_the_extension, bundle,
                                                                      start_shell_without_the_extension):
    desktop = desktop_without_the_extension
    desktop.set_a11y_enabled(True)
    app = FixtureApp(desktop)
    try:
        app.activate()
        shell = start_shell_without_the_extension(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s), timeout=15,
                              what="the fixture captured")
        s = next_snapshot(bundle, s)
        assert "user_idle_seconds" not in s and "user_idle_source" not in s
        assert "idle source: none" in shell.stderr()
        assert shell.proc.poll() is None
    finally:
        stop_every([app])
