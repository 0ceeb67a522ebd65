"""Capture on headless sway: the front application, its process, title,
sway's window id and the accessibility evidence; a switch of windows, a
retitled front window and an application that ends each write a snapshot at
once, from the compositor's own announcements (foot is not on the
accessibility bus at all)."""

import time

import pytest

from capture_tools import (FIXTURE_TITLE, FixtureApp, assert_fixture_captured, has_evidence, running_snapshot,
                           wait_for_snapshot)
from harness import stop_every
from sway_tools import Foot, focus, start_sway_shell, sway, sway_a11y, sway_bundle  # noqa: F401

# Well under the 5-s heartbeat: a snapshot this soon after a change was
# written because of it.
EVENT_LATENCY = 1.5


@pytest.fixture
def clients(sway_a11y):
    started = []

    def start(kind, *args):
        client = FixtureApp(sway_a11y, *args) if kind == "fixture" else Foot(sway_a11y, *args)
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


def test_each_switch_of_windows_writes_one_snapshot_at_once(sway, sway_bundle, start_sway_shell, clients):
    # Two terminals: an application on the accessibility bus reports its own
    # focus moving in as it comes to the front, which rightly costs a snapshot
    # of its own.
    windows = [clients("foot", "tockwise switch 1"), clients("foot", "tockwise switch 2")]
    focus(sway, windows[0].pid)
    shell = start_sway_shell(sway_bundle, "--helper-only")
    wait_for_snapshot(sway_bundle, lambda s: s["sequence"] >= 4 and s["pid"] == windows[0].pid, what="first")
    for client in [windows[1], windows[0]] * 2:
        before = after_heartbeat(sway_bundle)
        window = focus(sway, client.pid)
        front = wait_for_snapshot(sway_bundle, lambda s: s["sequence"] > before, timeout=EVENT_LATENCY,
                                  what="snapshot of the switch")
        assert (front["pid"], front["window_id"]) == (client.pid, window)
        time.sleep(1.0)
        assert running_snapshot(sway_bundle)["sequence"] == before + 1, "one switch, one snapshot"
    assert shell.proc.poll() is None


@pytest.mark.parametrize("kind", ["foot", "fixture"])
def test_retitled_front_window_writes_a_snapshot_at_once(sway, sway_bundle, start_sway_shell, clients, kind):
    client = clients(kind, "--no-password") if kind == "fixture" else clients(kind, "tockwise before")
    focus(sway, client.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    wait_for_snapshot(sway_bundle, lambda s: s["pid"] == client.pid and s["sequence"] >= 4, what="client in front")
    before = after_heartbeat(sway_bundle)
    if kind == "fixture":
        client.command("title Retitled Report - Tockwise Fixture")
    else:
        client.retitle("tockwise after")
    want = "Retitled Report - Tockwise Fixture" if kind == "fixture" else "tockwise after"
    s = wait_for_snapshot(sway_bundle, lambda s: s["sequence"] > before, timeout=EVENT_LATENCY, what="retitle")
    if s["title"] != want:
        # The title may reach the compositor a moment after the toolkit's
        # accessibility event: the next snapshot, still long before the
        # heartbeat, carries it.
        s = wait_for_snapshot(sway_bundle, lambda s: s["title"] == want, timeout=EVENT_LATENCY, what="new title")
        assert s["sequence"] <= before + 2
    assert s["pid"] == client.pid


def test_closing_the_front_window_writes_the_next_one_at_once(sway, sway_bundle, start_sway_shell, clients):
    app = clients("fixture", "--no-password")
    foot = clients("foot", "tockwise closing")
    focus(sway, foot.pid)
    start_sway_shell(sway_bundle, "--helper-only")
    wait_for_snapshot(sway_bundle, lambda s: s["pid"] == foot.pid and s["sequence"] >= 4, what="foot in front")
    before = after_heartbeat(sway_bundle)
    foot.end()
    s = wait_for_snapshot(sway_bundle, lambda s: s["sequence"] > before and s["pid"] == app.pid,
                          timeout=EVENT_LATENCY, what="the window that was behind")
    assert s["title"] == FIXTURE_TITLE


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
