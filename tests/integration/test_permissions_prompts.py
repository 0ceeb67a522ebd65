"""The start-up permission policy of the real shell on the test desktop: the
prompts (desktop notifications on a stand-in notification service), the
attempts ledger, the permission-phase records, and the accessibility action
that only the user can take."""

import hashlib
import os
import subprocess
import time

import pytest

from harness import SOURCE_DIR, wait_until
from notification_daemon import NotificationDaemon
from permission_tools import ledger_path, read_ledger, start_up

# No X11 session: the screen-capture preflight says no.
NOT_X11 = {"XDG_SESSION_TYPE": "wayland"}
AUTHORITY = "TockWise Time Tracker"


@pytest.fixture
def notifications(desktop):
    daemon = NotificationDaemon(desktop)
    yield daemon
    daemon.stop()


@pytest.fixture
def accessibility_off(desktop):
    # The switch is session-wide: every test leaves it as it found it, off.
    desktop.set_a11y_enabled(False)
    yield
    desktop.set_a11y_enabled(False)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def phases(records):
    """The phase sequence with consecutive duplicates folded."""
    folded = []
    for r in records:
        if not folded or folded[-1] != r["permission_phase"]:
            folded.append(r["permission_phase"])
    return folded


def test_first_start_records_and_prompts_for_both(desktop, bundle, start_shell, notifications, accessibility_off):
    shell, records = start_up(bundle, start_shell, env=NOT_X11)

    # The first capture snapshot may be replaced before it is seen: it lives
    # only until the first permission-phase record.
    order = phases(records)
    expected = ["accessibility", "screen_recording", "running"]
    assert order in (expected, ["running"] + expected), order
    first_permission = next(i for i, r in enumerate(records) if r["permission_phase"] != "running")
    assert all(r["sequence"] == 1 for r in records[:first_permission])
    for r in records:
        if r["permission_phase"] in ("accessibility", "screen_recording"):
            assert list(r) == ["app", "title", "bundle_id", "pid", "ts", "source", "ax_trusted",
                               "screen_recording_granted", "permission_phase"]
            assert r["app"] == "TockWise Time Tracker" and r["pid"] == shell.pid
            assert r["bundle_id"] == "com.tockwise.capture"
            assert r["ax_trusted"] is False and r["screen_recording_granted"] is False

    ledger = read_ledger(bundle)
    assert set(ledger) == {"accessibility", "screen_recording"}
    for entry in ledger.values():
        assert entry["requested"] is True
        assert entry["signing_authority"] == AUTHORITY
        assert entry["code_fingerprint"] == sha256_of(bundle.exe)

    shown = wait_until(lambda: len(notifications.notifications()) == 2 and notifications.notifications(),
                       timeout=5, what="two notifications")
    accessibility, screen = shown
    assert accessibility["app_name"] == "TockWise Time Tracker"
    assert "accessibility" in accessibility["summary"].lower()
    # What the session switch does not cover: Chromium's pages.
    assert "--force-renderer-accessibility" in accessibility["body"]
    assert accessibility["actions"] == {"enable-accessibility": "Turn on accessibility"}
    assert screen["actions"] == {}
    assert "window" in screen["summary"].lower()
    assert not os.path.exists(os.path.join(bundle.runtime_state, "trusted_sign_authority.txt"))


def test_accessibility_is_switched_on_only_by_the_users_action(desktop, bundle, start_shell, notifications,
                                                                accessibility_off):
    start_up(bundle, start_shell)
    prompt = wait_until(lambda: notifications.notifications(), timeout=5, what="the prompt")[0]
    time.sleep(1.0)
    assert desktop.a11y_enabled() is False, "the shell never switches accessibility on by itself"

    notifications.invoke_action(prompt["id"], "default")
    notifications.invoke_action(prompt["id"] + 100, "enable-accessibility")
    time.sleep(1.0)
    assert desktop.a11y_enabled() is False, "only our action on our notification counts"

    notifications.invoke_action(prompt["id"], "enable-accessibility")
    wait_until(desktop.a11y_enabled, timeout=5, what="accessibility switched on")
    granted = wait_until(lambda: (s := bundle.read_frontmost()) and s.get("ax_trusted") and s, timeout=10,
                         what="a snapshot with ax_trusted")
    assert granted["permission_phase"] == "running"


def test_x11_session_prompts_only_for_accessibility(desktop, bundle, start_shell, notifications,
                                                    accessibility_off):
    _, records = start_up(bundle, start_shell)
    assert records[-1]["screen_recording_granted"] is True
    assert set(read_ledger(bundle)) == {"accessibility"}
    time.sleep(0.5)
    assert [n["actions"] for n in notifications.notifications()] == [{"enable-accessibility": "Turn on accessibility"}]


def test_same_build_prompts_once_and_a_resigned_build_once_more(desktop, bundle, start_shell, notifications,
                                                                accessibility_off):
    shell, _ = start_up(bundle, start_shell, env=NOT_X11)
    shell.stop()
    wait_until(lambda: len(notifications.notifications()) == 2, timeout=5, what="first prompts")
    with open(ledger_path(bundle), "rb") as f:
        first_ledger = f.read()

    shell, records = start_up(bundle, start_shell, env=NOT_X11)
    shell.stop()
    time.sleep(0.5)
    assert len(notifications.notifications()) == 2, "the same build prompts for nothing"
    assert "screen_recording" in phases(records)
    with open(ledger_path(bundle), "rb") as f:
        assert f.read() == first_ledger

    # A rebuild: other bytes, signed again with the same build key.
    with open(bundle.exe, "ab") as f:
        f.write(b"\0rebuilt")
    cert = os.path.join(bundle.app, "Contents", "Resources", "TockWiseCaptureSigning.pem")
    subprocess.run(["/bin/sh", os.path.join(SOURCE_DIR, "cmake", "sign-shell.sh"), bundle.exe, cert], check=True)
    start_up(bundle, start_shell, env=NOT_X11)
    wait_until(lambda: len(notifications.notifications()) == 4, timeout=5, what="prompts after re-signing")
    ledger = read_ledger(bundle)
    for entry in ledger.values():
        assert entry["code_fingerprint"] == sha256_of(bundle.exe)
        assert entry["signing_authority"] == AUTHORITY


def test_force_marker_prompts_again_until_accessibility_works(desktop, bundle, start_shell, notifications,
                                                             accessibility_off):
    shell, _ = start_up(bundle, start_shell, env=NOT_X11)
    shell.stop()
    marker = os.path.join(bundle.runtime_state, "force_permission_prompt")
    open(marker, "w").close()
    shell, _ = start_up(bundle, start_shell, env=NOT_X11)
    shell.stop()
    wait_until(lambda: len(notifications.notifications()) == 4, timeout=5, what="forced prompts")
    assert os.path.exists(marker)

    desktop.set_a11y_enabled(True)
    _, records = start_up(bundle, start_shell, env=NOT_X11)
    assert records[-1]["ax_trusted"] is True
    assert not os.path.exists(marker)
    with open(os.path.join(bundle.runtime_state, "trusted_sign_authority.txt"), "rb") as f:
        assert f.read() == AUTHORITY.encode()
    time.sleep(0.5)
    assert len(notifications.notifications()) == 4, "the ledger, not the deleted marker, decides screen recording"


def test_without_a_notification_service_start_up_goes_on_silently(desktop, bundle, start_shell,
                                                                   accessibility_off):
    started = time.monotonic()
    shell, _ = start_up(bundle, start_shell, env=NOT_X11)
    assert time.monotonic() - started < 10
    assert set(read_ledger(bundle)) == {"accessibility", "screen_recording"}
    wait_until(lambda: "TockWise helper-only mode" in shell.stderr(), timeout=5, what="the helper loop")
    time.sleep(2.5)  # past the notification call's time limit
    for word in ("Notifications", "GDBus", "a11y"):
        assert word not in shell.stderr()


BAD_LEDGERS = {
    "not-json": b"not json",
    "array": b"[1, 2]",
    "string-entry": b'{"accessibility": "yes"}',
    "deep": b"{" * 100000,
    "huge": b'{"accessibility": {"requested": true, "code_fingerprint": "x"}, "pad": "' + b"x" * (3 << 20) + b'"}',
}


@pytest.mark.parametrize("kind", list(BAD_LEDGERS))
def test_bad_ledgers_are_replaced_by_a_fresh_one(desktop, bundle, start_shell, notifications, accessibility_off,
                                                 kind):
    os.makedirs(bundle.runtime_state, exist_ok=True)
    with open(ledger_path(bundle), "wb") as f:
        f.write(BAD_LEDGERS[kind])
    start_up(bundle, start_shell, env=NOT_X11)
    ledger = read_ledger(bundle)
    assert set(ledger) == {"accessibility", "screen_recording"}
    wait_until(lambda: len(notifications.notifications()) == 2, timeout=5, what="both prompts")
