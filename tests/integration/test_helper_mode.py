"""Helper-only mode of the real bundle on the private desktop: start-up
snapshots, heartbeat, system boundaries from the buses, the single-instance
lock, stop signals and bad input."""

import os
import signal
import subprocess
import time

import pytest

from harness import wait_until


def snapshot_of(bundle, predicate=lambda s: True):
    s = bundle.read_frontmost()
    return s if s and s.get("permission_phase") == "running" and predicate(s) else None


def wait_for_sequence(bundle, at_least, timeout=10):
    return wait_until(lambda: snapshot_of(bundle, lambda s: s["sequence"] >= at_least),
                      timeout=timeout, what=f"sequence >= {at_least}")


def test_start_writes_four_snapshots_then_a_heartbeat(bundle, start_shell):
    shell = start_shell(bundle, "--helper-only")
    first = wait_for_sequence(bundle, 4)
    started = time.monotonic()
    assert first["sequence"] == 4, "two start-up snapshots, one before the loop, one on its first pass"
    assert first["helper_pid"] == shell.pid
    assert first["source"] == "tockwise_native_helper"
    assert "TockWise helper-only mode: writing frontmost snapshots only" in shell.stderr()
    heartbeat = wait_for_sequence(bundle, 5, timeout=8)
    waited = time.monotonic() - started
    assert heartbeat["sequence"] == 5
    assert 3.5 < waited < 6.5, f"heartbeat after {waited:.2f}s"
    with open(bundle.frontmost, "rb") as f:
        raw = f.read()
    assert not raw.endswith(b"\n") and b"\n" not in raw
    assert not os.path.exists(bundle.frontmost + ".tmp")
    assert os.path.exists(os.path.join(bundle.root, "runtime", "state")), "runtime data folder created"


@pytest.mark.parametrize("emit, expected", [
    (lambda d: d.emit_session_lock(), "lock"),
    (lambda d: d.emit_prepare_for_sleep(True), "sleep"),
    (lambda d: d.emit_screensaver_active(True), "lock"),
    (lambda d: d.emit_screensaver_active(True, "org.gnome.ScreenSaver"), "lock"),
])
def test_lock_and_sleep_are_reported_until_replaced(desktop, bundle, start_shell, emit, expected):
    start_shell(bundle, "--helper-only")
    before = wait_for_sequence(bundle, 4)
    assert "system_boundary" not in before
    emit(desktop)
    first = wait_until(lambda: snapshot_of(bundle, lambda s: s.get("system_boundary") == expected),
                       timeout=3, what=expected)
    assert first["context_changed_at"] >= first["system_boundary_at"] > 0
    later = wait_for_sequence(bundle, first["sequence"] + 1, timeout=8)
    assert later["system_boundary"] == expected
    assert later["system_boundary_at"] == first["system_boundary_at"]


@pytest.mark.parametrize("emit, expected", [
    (lambda d: d.emit_session_unlock(), "unlock"),
    (lambda d: d.emit_prepare_for_sleep(False), "wake"),
    (lambda d: d.emit_screensaver_active(False), "unlock"),
])
def test_unlock_and_wake_are_reported_once(desktop, bundle, start_shell, emit, expected):
    start_shell(bundle, "--helper-only")
    wait_for_sequence(bundle, 4)
    desktop.emit_session_lock()
    wait_until(lambda: snapshot_of(bundle, lambda s: s.get("system_boundary") == "lock"), timeout=3, what="lock")
    emit(desktop)
    once = wait_until(lambda: snapshot_of(bundle, lambda s: s.get("system_boundary") == expected),
                      timeout=3, what=expected)
    after = wait_for_sequence(bundle, once["sequence"] + 1, timeout=8)
    assert "system_boundary" not in after and "system_boundary_at" not in after


def test_boundary_is_written_within_one_loop_pass(desktop, bundle, start_shell):
    start_shell(bundle, "--helper-only")
    wait_for_sequence(bundle, 4)
    time.sleep(0.6)
    sent = time.time()
    desktop.emit_session_lock()
    s = wait_until(lambda: snapshot_of(bundle, lambda s: s.get("system_boundary") == "lock"), timeout=3,
                   interval=0.01, what="lock")
    assert s["ts"] - sent < 1.0


def without_a_window_system(tmp_path, **settings):
    """A Wayland session type with neither display, and no session bus to
    find an accessibility bus on: the system bus still brings the boundaries
    and logind's idle hint."""
    no_bus = f"unix:path={tmp_path / 'no-session-bus'}"
    return {"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "", "DISPLAY": "",
            "DBUS_SESSION_BUS_ADDRESS": no_bus, "AT_SPI_BUS_ADDRESS": "", **settings}


def test_a_session_where_no_window_system_answers(desktop, bundle, start_shell, tmp_path):
    shell = start_shell(bundle, "--helper-only", env=without_a_window_system(tmp_path))
    first = wait_for_sequence(bundle, 4)
    assert (first["app"], first["bundle_id"], first["pid"], first["window_id"]) == ("unknown", "", 0, 0)
    stderr = shell.stderr()
    assert "no window system answered (tried: wlroots, AT-SPI active frame)" in stderr
    assert "desktop backend: none" in stderr and "desktop backend: X11" not in stderr
    desktop.emit_session_lock()
    locked = wait_until(lambda: snapshot_of(bundle, lambda s: s.get("system_boundary") == "lock"),
                        timeout=3, what="lock")
    wait_for_sequence(bundle, locked["sequence"] + 1, timeout=8)


def test_the_session_idle_hint_without_a_window_system(desktop, bundle, start_shell, tmp_path):
    desktop.set_idle_hint(False, 0)
    shell = start_shell(bundle, "--helper-only", env=without_a_window_system(tmp_path,
                                                                           TOCKWISE_USER_RETURN_SECONDS="30"))
    first = wait_for_sequence(bundle, 4)
    # A hint no desktop ever set tells nothing.
    assert "user_idle_seconds" not in first and "user_idle_source" not in first
    desktop.set_idle_hint(True, time.monotonic() - 40)
    idle = wait_until(lambda: snapshot_of(bundle, lambda s: "user_idle_seconds" in s), timeout=8, what="idle")
    assert idle["user_idle_source"] == "logind"
    assert 40 <= idle["user_idle_seconds"] <= 40 + 8
    changed_at = idle["context_changed_at"]
    # Right after a heartbeat, so the next one is seconds away.
    wait_until(lambda: snapshot_of(bundle, lambda s: s["sequence"] > idle["sequence"]), timeout=8,
               interval=0.02, what="a heartbeat")
    cleared = time.monotonic()
    desktop.set_idle_hint(False, cleared)
    back = wait_until(lambda: snapshot_of(bundle, lambda s: s.get("user_idle_seconds") == 0), timeout=4,
                      interval=0.02, what="the return")
    assert back["monotonic_ts"] - cleared < 1.0, "the return is written at once, not at the heartbeat"
    assert back["context_changed_at"] == changed_at
    assert "idle source: logind" in shell.stderr()


def test_second_helper_leaves_the_first_alone(desktop, bundle, start_shell):
    first = start_shell(bundle, "--helper-only")
    wait_for_sequence(bundle, 4)
    second = start_shell(bundle, "--helper-only")
    assert second.wait(timeout=15) == 0
    assert "TockWise helper-only: another helper is already running" in second.stderr()
    lock = os.path.join(bundle.helper_state, "helper.lock")
    with open(lock) as f:
        assert f.read() == f"{first.pid}\n"
    assert first.proc.poll() is None


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


@pytest.mark.parametrize("content", [f"{dead_pid()}\n", "0\n", "garbage", ""])
def test_stale_lock_is_taken_over(bundle, start_shell, content):
    os.makedirs(bundle.helper_state, exist_ok=True)
    lock = os.path.join(bundle.helper_state, "helper.lock")
    with open(lock, "w") as f:
        f.write(content)
    shell = start_shell(bundle, "--helper-only")
    wait_for_sequence(bundle, 4)
    with open(lock) as f:
        assert f.read() == f"{shell.pid}\n"


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_stop_signal_ends_the_loop_and_removes_the_lock(bundle, start_shell, signum):
    shell = start_shell(bundle, "--helper-only")
    wait_for_sequence(bundle, 4)
    lock = os.path.join(bundle.helper_state, "helper.lock")
    assert os.path.exists(lock)
    sent = time.monotonic()
    shell.signal(signum)
    assert shell.wait(timeout=5) == 0
    assert time.monotonic() - sent < 1.5
    assert not os.path.exists(lock)


def test_no_project_root_writes_nothing(bundle, start_shell):
    bundle.set_info("TOCKWISEManagedRoot", True)
    shell = start_shell(bundle, "--helper-only", env={"XDG_DATA_HOME": "", "HOME": ""})
    assert shell.wait(timeout=10) == 1
    assert shell.stderr().endswith("Could not resolve project root\n")
    assert os.listdir(bundle.data_home) == []
    assert not os.path.exists(os.path.join(bundle.root, "runtime"))


@pytest.mark.parametrize("info", [b"not json", b"[1, 2]", b"\xff\xfe", None])
def test_bad_info_file_means_project_layout(bundle, start_shell, info):
    path = os.path.join(bundle.app, "Contents", "Info.json")
    os.remove(path)
    if info is None:
        os.mkdir(path)
    else:
        with open(path, "wb") as f:
            f.write(info)
    start_shell(bundle, "--helper-only")
    s = wait_for_sequence(bundle, 4)
    assert s["permission_phase"] == "running"
    assert bundle.frontmost.startswith(os.path.join(bundle.data_home, "TockWise", "HelperState"))


def test_lock_that_is_a_folder_is_reported_not_taken(bundle, start_shell):
    os.makedirs(os.path.join(bundle.helper_state, "helper.lock"))
    shell = start_shell(bundle, "--helper-only")
    assert shell.wait(timeout=15) == 0
    assert "could not create the helper lock" in shell.stderr()
    assert os.path.isdir(os.path.join(bundle.helper_state, "helper.lock"))


def test_state_folder_that_cannot_be_created(bundle, start_shell):
    blocker = os.path.join(bundle.root, "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    shell = start_shell(bundle, "--helper-only", env={"XDG_DATA_HOME": blocker})
    assert shell.wait(timeout=15) == 0
    assert "could not create the helper lock" in shell.stderr()


def test_snapshot_folder_removed_while_running_comes_back(bundle, start_shell):
    start_shell(bundle, "--helper-only")
    s = wait_for_sequence(bundle, 4)
    for name in os.listdir(bundle.helper_state):
        os.remove(os.path.join(bundle.helper_state, name))
    os.rmdir(bundle.helper_state)
    back = wait_for_sequence(bundle, s["sequence"] + 1, timeout=8)
    assert back["permission_phase"] == "running"
