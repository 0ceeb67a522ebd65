"""sway's IPC missing (no SWAYSOCK, as on a wlroots compositor other than
sway): the front window still comes from the foreign-toplevel protocol and
its process from AT-SPI's active frame; window ids and the window list's
owners are gone, which the Screen Recording prompt says, once. With the IPC
there is nothing to prompt for."""

import os
import signal
import time

import pytest

from capture_tools import FIXTURE_TITLE, FixtureApp, has_evidence, wait_for_snapshot
from harness import wait_until
from notification_daemon import NotificationDaemon
from sway_tools import Foot, focus, start_sway_shell, sway, sway_a11y, sway_bundle  # noqa: F401

NO_SWAY_IPC = {"SWAYSOCK": ""}
PROMPT = "TockWise cannot tell your windows apart"


@pytest.fixture
def notifications(sway_a11y):
    daemon = NotificationDaemon(sway_a11y)
    yield daemon
    daemon.stop()


@pytest.fixture
def fixture_and_foot(sway_a11y):
    app = FixtureApp(sway_a11y, "--no-password")
    foot = Foot(sway_a11y, "tockwise fallback")
    yield app, foot
    problems = []
    for client in (app, foot):
        try:
            client.stop()
        except AssertionError as error:
            problems.append(str(error))
    assert not problems, problems


def test_without_sways_ipc_the_process_comes_from_the_active_frame(sway, sway_bundle, start_sway_shell,
                                                                   notifications, fixture_and_foot):
    app, foot = fixture_and_foot
    focus(sway, app.pid)
    shell = start_sway_shell(sway_bundle, "--helper-only", env=NO_SWAY_IPC)
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and has_evidence(s), what="fixture in front")
    assert (s["app"], s["title"], s["title_source"]) == ("tockwise-fixture-app", FIXTURE_TITLE, "window")
    assert s["window_id"] == 0, "no compositor window ids without sway's IPC"
    assert (s["ax_trusted"], s["screen_recording_granted"]) == (True, False)
    assert s["selected_tab_or_item"] == "Details"
    assert "desktop backend: wlroots" in shell.stderr()

    # foot is on no accessibility bus: the protocol still names it, its
    # process stays unknown.
    focus(sway, foot.pid)
    s = wait_for_snapshot(sway_bundle, lambda s: s["app"] == "Foot", timeout=1.5, what="foot in front")
    assert (s["pid"], s["window_id"], s["bundle_id"]) == (0, 0, "foot")

    focus(sway, app.pid)
    wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid, timeout=1.5, what="fixture in front again")

    shown = wait_until(lambda: notifications.notifications(), timeout=5, what="the prompt")
    assert [n["summary"] for n in shown] == [PROMPT], "only the window list is missing"
    assert "SWAYSOCK" in shown[0]["body"]
    with open(f"{sway_bundle.runtime_state}/permission-attempts.json") as f:
        assert "screen_recording" in f.read()


def test_with_sways_ipc_nothing_is_prompted(sway, sway_bundle, start_sway_shell, notifications, fixture_and_foot):
    app, _ = fixture_and_foot
    focus(sway, app.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and s["sequence"] >= 2, what="running")
    assert s["screen_recording_granted"] is True
    time.sleep(0.5)  # a prompt, had there been one, is on the bus by now
    assert notifications.notifications() == []


def test_without_the_toplevel_protocol_the_active_frame_backend_answers(sway, sway_bundle, start_sway_shell,
                                                                        notifications, fixture_and_foot):
    # No Wayland display to ask (as with a compositor without the
    # foreign-toplevel protocol): the chain falls through to AT-SPI alone.
    app, _ = fixture_and_foot
    focus(sway, app.pid)
    shell = start_sway_shell(sway_bundle, "--helper-only", env={"WAYLAND_DISPLAY": "", **NO_SWAY_IPC})
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and has_evidence(s), what="fixture in front")
    assert (s["title"], s["window_id"], s["screen_recording_granted"]) == (FIXTURE_TITLE, 0, False)
    assert "desktop backend: AT-SPI active frame" in shell.stderr()
    shown = wait_until(lambda: notifications.notifications(), timeout=5, what="the prompt")
    assert len(shown) == 1 and shown[0]["summary"] != PROMPT, "the fallback backend's own prompt"


def test_a_frozen_compositor_holds_up_neither_the_start_nor_the_stop(sway, sway_bundle, start_sway_shell,
                                                                     fixture_and_foot):
    # A stopped compositor still accepts connections and never answers: its
    # round trips run into their bound and the chain goes on to AT-SPI.
    app, _ = fixture_and_foot
    focus(sway, app.pid)
    os.kill(sway.sway.pid, signal.SIGSTOP)
    try:
        shell = start_sway_shell(sway_bundle, "--helper-only")
        s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and s["sequence"] >= 2, timeout=10,
                              what="snapshots beside a frozen sway")
        assert s["window_id"] == 0
        assert "desktop backend: AT-SPI active frame" in shell.stderr()
        started = time.monotonic()
        shell.signal(signal.SIGTERM)
        assert shell.wait(timeout=10) == 0
        assert time.monotonic() - started < 3
    finally:
        os.kill(sway.sway.pid, signal.SIGCONT)
