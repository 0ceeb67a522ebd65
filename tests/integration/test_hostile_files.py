"""Files that are not regular files, or far too big, at the paths the shell and
its signature tool read: nothing blocks, nothing is read whole, and a stop
signal still ends the helper at once."""

import json
import os
import signal
import stat
import subprocess
import time

import pytest

from harness import wait_until

# Where each file lies, from the bundle.
FIFO_PATHS = {
    "helper.lock": lambda b: os.path.join(b.helper_state, "helper.lock"),
    "Info.json": lambda b: os.path.join(b.app, "Contents", "Info.json"),
    "permission-attempts.json": lambda b: os.path.join(b.runtime_state, "permission-attempts.json"),
    "signature of the shell": lambda b: b.exe + ".sig",
}


def read_json(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return None


def running_snapshot(frontmost, pid, at_least=4):
    s = read_json(frontmost)
    if s and s.get("permission_phase") == "running" and s["helper_pid"] == pid and s["sequence"] >= at_least:
        return s
    return None


def make_fifo(path):
    if os.path.lexists(path):
        os.remove(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.mkfifo(path)


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


@pytest.mark.parametrize("name", list(FIFO_PATHS))
def test_a_fifo_at_a_read_path_neither_blocks_nor_holds_up_sigterm(desktop, bundle, start_shell, name):
    desktop.set_a11y_enabled(False)  # so the attempts ledger is read at start-up
    # The bundle finds its layout in Info.json: ask before that may be a FIFO.
    frontmost = bundle.frontmost
    fifo = FIFO_PATHS[name](bundle)
    make_fifo(fifo)
    shell = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(frontmost, shell.pid), timeout=20, what="the helper loop")
    sent = time.monotonic()
    shell.signal(signal.SIGTERM)
    assert shell.wait(timeout=5) == 0
    assert time.monotonic() - sent < 1.0
    if name == "helper.lock":
        assert not os.path.lexists(fifo), "the FIFO was replaced by a real lock, deleted at the stop"
    elif name == "permission-attempts.json":
        assert stat.S_ISREG(os.lstat(fifo).st_mode), "the FIFO read as no ledger and was replaced"
        assert read_json(fifo)["accessibility"]["requested"] is True
    else:
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode), "a file the shell only reads is left alone"


def test_a_huge_sparse_lock_is_taken_without_being_read(bundle, start_shell):
    lock = os.path.join(bundle.helper_state, "helper.lock")
    os.makedirs(bundle.helper_state, exist_ok=True)
    with open(lock, "wb") as f:
        f.truncate(512 << 20)
    shell = start_shell(bundle, "--helper-only")
    wait_until(lambda: running_snapshot(bundle.frontmost, shell.pid), timeout=20, what="the helper loop")
    with open(lock) as f:
        assert f.read() == f"{shell.pid}\n"
    peak = peak_memory_kib(shell.pid)
    assert peak < 128 * 1024, f"peak memory {peak} KiB"


def test_a_folder_in_place_of_the_snapshot_is_said_once(bundle, start_shell):
    os.makedirs(bundle.frontmost)
    shell = start_shell(bundle, "--helper-only")
    line = f"TockWise cannot write {bundle.frontmost}: a folder is in its place\n"
    wait_until(lambda: line in shell.stderr(), timeout=20, what="the folder message")
    # Start-up, the loop's first pass and one heartbeat: several failed writes.
    time.sleep(6)
    assert shell.proc.poll() is None
    assert shell.stderr().count(line) == 1
    assert shell.stderr().count("a folder is in its place") == 1
    assert os.path.isdir(bundle.frontmost)


def run_tool(bundle, *args, timeout=10):
    """Runs the bundle's signature tool; returns (status, stderr, its peak memory in KiB)."""
    tool = os.path.join(bundle.app, "Contents", "MacOS", "tockwise-codesign")
    err_path = os.path.join(bundle.root, f"tool-stderr-{time.monotonic_ns()}")
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([tool, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            proc.returncode = -signal.SIGKILL
            raise AssertionError(f"{args} did not end within {timeout}s")
        time.sleep(0.01)
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(err_path, "rb") as f:
        return proc.returncode, f.read().decode("utf-8", "replace"), usage.ru_maxrss


@pytest.mark.parametrize("target", ["fifo", "/dev/zero", "folder"])
def test_signature_tool_refuses_what_is_no_regular_file(bundle, target):
    if target == "fifo":
        path = os.path.join(bundle.root, "fifo")
        os.mkfifo(path)
    elif target == "folder":
        path = bundle.root
    else:
        path = target
    status, err, peak = run_tool(bundle, "-dvv", path)
    assert status == 1
    assert err == f"{path}: No such file or readable code object\n"
    assert peak < 128 * 1024, f"peak memory of the tool {peak} KiB"


def test_signature_tool_reads_a_fifo_signature_as_none(bundle):
    make_fifo(bundle.exe + ".sig")
    status, err, _ = run_tool(bundle, "-dvv", bundle.exe)
    assert status == 0
    assert "\nSignature=adhoc\n" in err
    assert "Authority=" not in err
