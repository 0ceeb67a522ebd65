"""The single-instance lock of helper-only mode on the real bundle: the kernel
holds it for as long as its owner lives, so the file's text never decides who
runs, and a helper that will not run never writes."""

import fcntl
import os
import signal
import time

import pytest

from harness import wait_until

ALREADY_RUNNING = "TockWise helper-only: another helper is already running"


def lock_path(bundle):
    return os.path.join(bundle.helper_state, "helper.lock")


def read_lock(bundle):
    with open(lock_path(bundle)) as f:
        return f.read()


def writer_of(record):
    """The process a record of frontmost.json names as its writer."""
    if record.get("permission_phase") == "running":
        return record["helper_pid"]
    return record["pid"]


def running_snapshot(bundle, pid, at_least=4):
    s = bundle.read_frontmost()
    if s and s.get("permission_phase") == "running" and s["helper_pid"] == pid and s["sequence"] >= at_least:
        return s
    return None


def test_twenty_helpers_started_at_once_give_one_writer(bundle, start_shell):
    shells = [start_shell(bundle, "--helper-only") for _ in range(20)]
    records = []
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        record = bundle.read_frontmost()
        if record and (not records or record != records[-1]):
            records.append(record)
        alive = [s for s in shells if s.proc.poll() is None]
        if len(alive) == 1 and any(r.get("permission_phase") == "running" and r["sequence"] >= 5 for r in records):
            break
        time.sleep(0.005)
    alive = [s for s in shells if s.proc.poll() is None]
    assert len(alive) == 1, f"{len(alive)} helpers still run"
    winner = alive[0]
    for loser in shells:
        if loser is winner:
            continue
        assert loser.wait(timeout=1) == 0
        assert ALREADY_RUNNING in loser.stderr()
        assert "writing frontmost snapshots only" not in loser.stderr()
    assert records, "the winner wrote frontmost.json"
    assert {writer_of(r) for r in records} == {winner.pid}, "only the winner ever wrote"
    sequences = [r["sequence"] for r in records if r.get("permission_phase") == "running"]
    assert sequences == sorted(sequences) and sequences[-1] >= 5
    assert read_lock(bundle) == f"{winner.pid}\n"


@pytest.mark.parametrize("owner", ["init", "test runner"])
def test_a_live_unrelated_pid_in_the_lock_does_not_stop_a_new_helper(bundle, start_shell, owner):
    pid = 1 if owner == "init" else os.getpid()
    os.makedirs(bundle.helper_state, exist_ok=True)
    with open(lock_path(bundle), "w") as f:
        f.write(f"{pid}\n")
    shell = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(bundle, shell.pid), timeout=15, what="the new helper's snapshot")
    assert read_lock(bundle) == f"{shell.pid}\n"
    assert ALREADY_RUNNING not in shell.stderr()
    shell.signal(signal.SIGTERM)
    assert shell.wait(timeout=5) == 0
    assert not os.path.exists(lock_path(bundle))


def test_a_held_lock_stops_a_helper_before_it_writes_anything(bundle, start_shell):
    # Whatever the file says, a process holding it is a running helper.
    os.makedirs(bundle.helper_state, exist_ok=True)
    with open(lock_path(bundle), "w") as holder:
        holder.write("not even a pid")
        holder.flush()
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        shell = start_shell(bundle, "--helper-only")
        assert shell.wait(timeout=15) == 0
        assert ALREADY_RUNNING in shell.stderr()
        assert not os.path.exists(bundle.frontmost), "a helper that will not run writes no snapshot"
        assert not os.path.exists(os.path.join(bundle.runtime_state, "permission-attempts.json"))
        assert read_lock(bundle) == "not even a pid", "the holder's file is left alone"


def test_a_killed_helper_leaves_a_lock_the_next_one_takes(bundle, start_shell):
    first = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(bundle, first.pid), timeout=15, what="first helper")
    first.signal(signal.SIGKILL)
    assert first.wait(timeout=5) == -signal.SIGKILL
    assert read_lock(bundle) == f"{first.pid}\n", "no exit handler ran"
    second = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(bundle, second.pid), timeout=15, what="second helper")
    assert read_lock(bundle) == f"{second.pid}\n"


def test_a_second_helper_leaves_the_snapshot_file_alone(bundle, start_shell):
    first = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(bundle, first.pid), timeout=15, what="first helper")
    seen = []
    second = start_shell(bundle, "--helper-only")
    while second.proc.poll() is None:
        record = bundle.read_frontmost()
        if record:
            seen.append(writer_of(record))
        time.sleep(0.002)
    assert second.wait(timeout=1) == 0
    assert set(seen) <= {first.pid}
    assert first.proc.poll() is None
