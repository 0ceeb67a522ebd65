"""Whether Accessibility and Screen Recording really work, as the real shell
finds out on the test desktop: the session's accessibility switch, a readable
window list of a real GTK application, a 1 x 1 image of its window."""

import json
import os
import select
import subprocess

import pytest

from harness import BUILD_DIR, wait_until

NOT_X11 = {"XDG_SESSION_TYPE": "wayland"}


@pytest.fixture
def accessibility_off(desktop):
    desktop.set_a11y_enabled(False)
    yield
    desktop.set_a11y_enabled(False)


@pytest.fixture
def fixture_app(desktop):
    proc = desktop.spawn([os.path.join(BUILD_DIR, "test-programs", "tockwise-fixture-app"), "--title", "Probe target"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([proc.stdout], [], [], 20)
    assert ready and proc.stdout.readline().startswith(b"ready"), "fixture app did not start"
    yield proc
    try:
        proc.stdin.write(b"quit\n")
        proc.stdin.flush()
        proc.wait(timeout=5)
    except (OSError, subprocess.TimeoutExpired):
        proc.kill()
        proc.wait()


def started_up(bundle, shell):
    return wait_until(lambda: (s := bundle.read_frontmost()) and s.get("helper_pid") == shell.pid
                      and s["sequence"] >= 2 and s, timeout=20, what="the second start-up snapshot")


def ledger(bundle):
    try:
        with open(os.path.join(bundle.runtime_state, "permission-attempts.json"), "rb") as f:
            return json.loads(f.read())
    except FileNotFoundError:
        return {}


def test_a_readable_application_proves_accessibility_with_the_switch_off(desktop, bundle, start_shell,
                                                                         accessibility_off, fixture_app):
    shell = start_shell(bundle, "--helper-only")
    snapshot = started_up(bundle, shell)
    assert desktop.a11y_enabled() is False
    assert snapshot["ax_trusted"] is True
    assert "accessibility" not in ledger(bundle), "a working permission is never prompted for"
    with open(os.path.join(bundle.runtime_state, "trusted_sign_authority.txt"), "rb") as f:
        assert f.read() == b"TockWise Time Tracker"


def test_the_accessibility_switch_alone_counts(desktop, bundle, start_shell, accessibility_off):
    desktop.set_a11y_enabled(True)
    shell = start_shell(bundle, "--helper-only")
    assert started_up(bundle, shell)["ax_trusted"] is True
    assert "accessibility" not in ledger(bundle)


def test_nothing_readable_and_the_switch_off_is_no_accessibility(desktop, bundle, start_shell, accessibility_off):
    shell = start_shell(bundle, "--helper-only")
    assert started_up(bundle, shell)["ax_trusted"] is False
    assert ledger(bundle)["accessibility"]["requested"] is True


@pytest.mark.parametrize("with_x_window", [False, True])
def test_an_xwayland_window_grants_no_screen_recording_on_a_wayland_session(
        desktop, bundle, start_shell, accessibility_off, request, with_x_window):
    # The X server of a Wayland session is XWayland, which sees X clients
    # alone: an image of one of them proves nothing about the session.
    if with_x_window:
        request.getfixturevalue("fixture_app")
    shell = start_shell(bundle, "--helper-only", env=NOT_X11)
    assert started_up(bundle, shell)["screen_recording_granted"] is False
    assert ledger(bundle)["screen_recording"]["requested"] is True


def test_an_x11_session_grants_screen_recording(desktop, bundle, start_shell, accessibility_off):
    shell = start_shell(bundle, "--helper-only")
    assert started_up(bundle, shell)["screen_recording_granted"] is True
