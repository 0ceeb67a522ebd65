"""Capture on headless sway: the front application, its process, title,
sway's window id and the accessibility evidence; an application that ends
behind the front window writes a snapshot at once, from the compositor's own
announcements (foot is not on the accessibility bus at all); a program run by
an interpreter is named by its app id, as on KWin. Switches, new titles,
closed and frozen windows are the session contracts'
(test_session_contracts.py)."""

import pytest

from capture_tools import (FIXTURE_TITLE, INTERPRETED_APP_ID, INTERPRETED_APP_TITLE, FixtureApp, InterpretedApp,
                           assert_fixture_captured, has_evidence, running_snapshot, wait_for_snapshot)
from harness import stop_every
from sway_tools import Foot, focus, start_sway_shell, sway, sway_a11y, sway_bundle  # noqa: F401

# Well under the 5-s heartbeat: a snapshot this soon after a change was
# written because of it.
EVENT_LATENCY = 1.5


@pytest.fixture
def clients(sway_a11y):
    started = []

    def start(kind, *args):
        kinds = {"fixture": FixtureApp, "foot": Foot, "interpreted": InterpretedApp}
        client = kinds[kind](sway_a11y, *args)
        started.append(client)
        return client

    yield start
    stop_every(started)


def after_heartbeat(bundle):
    """The sequence number right after a heartbeat: the next one is 5 s away,
    so any snapshot within the next second comes from what the test does."""
    beat = running_snapshot(bundle)["sequence"]
    wait_for_snapshot(bundle, lambda s: s["sequence"] > beat, timeout=8, what="heartbeat")
    return running_snapshot(bundle)["sequence"]


def test_front_window_names_the_process_the_sway_window_and_the_evidence(sway, sway_bundle, start_sway_shell,
                                                                         clients):
    app = clients("fixture", "--no-password")
    foot = clients("foot", "tockwise foot")
    fixture_window = focus(sway, app.pid)
    shell = start_sway_shell(sway_bundle, "--helper-only")

    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and has_evidence(s), what="fixture in front")
    assert s["window_id"] == fixture_window
    assert_fixture_captured(s)
    assert (s["ax_trusted"], s["screen_recording_granted"]) == (True, True)
    assert s["visible_excerpt"].startswith("Details | Quarterly Planning Notes | Report body")
    assert "beta" in s["visible_excerpt"] and "unselected entry text" not in s["visible_excerpt"]
    assert (s["secure_excluded"], s["privacy_flags"]) == (False, [])

    focus(sway, foot.pid)
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == foot.pid, timeout=EVENT_LATENCY, what="foot in front")
    # foot has no accessibility: its desktop entry names it, sway's list titles it.
    assert (s["app"], s["bundle_id"], s["window_id"]) == ("Foot", "foot", foot.con_id)
    assert (s["title"], s["title_source"]) == ("tockwise foot", "cg")
    assert not has_evidence(s)
    assert "desktop backend: wlroots" in shell.stderr()


def test_a_program_run_by_an_interpreter_is_named_by_its_app_id(sway, sway_bundle, start_sway_shell, clients):
    app = clients("interpreted")
    window = focus(sway, app.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and s["title"] == INTERPRETED_APP_TITLE,
                          what="the program in front")
    assert (s["app"], s["bundle_id"], s["window_id"]) == (INTERPRETED_APP_ID, "", window)


def test_password_field_is_withheld_on_wayland_too(sway, sway_bundle, start_sway_shell, clients):
    app = clients("fixture")
    focus(sway, app.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    app.command("focus password")
    s = wait_for_snapshot(sway_bundle, lambda s: s["pid"] == app.pid and has_evidence(s) and
                          s["focused_role"] == "AXSecureTextField", what="password focused")
    assert (s["visible_excerpt"], s["secure_excluded"], s["privacy_flags"]) == ("", True, ["secure_field"])
    with open(sway_bundle.frontmost, "rb") as f:
        assert b"hunter2" not in f.read()


def test_an_application_ending_behind_the_front_writes_a_snapshot_at_once(sway, sway_bundle, start_sway_shell,
                                                                           clients):
    # Only sway's window events tell of it: the front window stays the same.
    front = clients("foot", "tockwise front")
    behind = clients("foot", "tockwise behind")
    focus(sway, front.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    wait_for_snapshot(sway_bundle, lambda s: s["pid"] == front.pid and s["sequence"] >= 4, what="front in front")
    before = after_heartbeat(sway_bundle)
    behind.end()
    s = wait_for_snapshot(sway_bundle, lambda s: s["sequence"] > before, timeout=EVENT_LATENCY, what="termination")
    assert (s["pid"], s["title"]) == (front.pid, "tockwise front")
    assert s["context_changed_at"] > 0
