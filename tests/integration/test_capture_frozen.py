"""A frontmost application that stops answering (SIGSTOP) may delay a snapshot
by about a second at most: the accessibility calls are bounded, the heartbeat
goes on, the window number still comes from the window list, and capture is
complete again once the application answers (SIGCONT)."""

import signal
import time

from capture_tools import FIXTURE_TITLE, FixtureApp, has_evidence, wait_for_snapshot

HEARTBEAT = 5.0
MAX_DELAY = 1.2


def test_frozen_application_delays_a_snapshot_by_about_a_second(desktop, bundle, start_shell):
    desktop.set_a11y_enabled(True)
    app = FixtureApp(desktop, "--no-password")
    try:
        app.activate()
        start_shell(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s) and s["sequence"] >= 4)

        app.proc.send_signal(signal.SIGSTOP)
        frozen_at = time.time()
        # A context change while frozen is written within the bound.
        desktop.emit_session_lock()
        s = wait_for_snapshot(bundle, lambda s: s.get("system_boundary") == "lock" and s["ts"] > frozen_at,
                              timeout=5, what="snapshot after the lock")
        assert s["ts"] - frozen_at < MAX_DELAY
        assert s["pid"] == app.pid
        assert s["window_id"] == app.window

        # The heartbeat goes on, each beat delayed by a bounded amount at most.
        beats = [s]
        while len(beats) < 3:
            last = beats[-1]["sequence"]
            beats.append(wait_for_snapshot(bundle, lambda s: s["sequence"] > last, timeout=HEARTBEAT + 3,
                                           what="heartbeat while frozen"))
        for earlier, later in zip(beats, beats[1:]):
            assert later["ts"] - earlier["ts"] < HEARTBEAT + MAX_DELAY
            assert later["window_id"] == app.window
    finally:
        app.proc.send_signal(signal.SIGCONT)

    try:
        resumed_at = time.time()
        desktop.emit_session_unlock()
        s = wait_for_snapshot(bundle, lambda s: s["ts"] > resumed_at and has_evidence(s), timeout=HEARTBEAT + 5,
                              what="complete snapshot after SIGCONT")
        assert (s["title"], s["title_source"]) == (FIXTURE_TITLE, "window")
        assert s["selected_tab_or_item"] == "Details"
    finally:
        app.stop()
