"""One activation, one snapshot: openbox passes through "no active window" on
the way from one window to the next, and that step must not cost a second
snapshot nor delay the first."""

import subprocess
import time

from capture_tools import running_snapshot, wait_for_snapshot
from harness import wait_until


def start_xterm(desktop, name):
    proc = desktop.spawn(["xterm", "-name", name, "-T", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--classname", f"^{name}$"),
                        timeout=15, what=f"{name} window").splitlines()[0]
    return proc, int(window)


def one_snapshot_for(bundle, activate):
    """Activates right after a snapshot, so the next heartbeat is 5 s away
    and any further snapshot within a second comes from the activation;
    answers the one snapshot the activation wrote."""
    beat = running_snapshot(bundle)["sequence"]
    wait_for_snapshot(bundle, lambda s: s["sequence"] > beat, timeout=8, what="heartbeat")
    before = running_snapshot(bundle)["sequence"]
    activate()
    front = wait_for_snapshot(bundle, lambda s: s["sequence"] > before, timeout=2, what="activation")
    time.sleep(1.0)
    last = running_snapshot(bundle)
    assert last["sequence"] == before + 1, f"one activation, one snapshot: {front!r}, then {last!r}"
    return front


def test_each_activation_writes_exactly_one_snapshot(desktop, bundle, start_shell):
    terms = [start_xterm(desktop, f"tockwise-activation-{i}") for i in range(2)]
    try:
        desktop.xdotool("windowactivate", "--sync", str(terms[1][1]))
        shell = start_shell(bundle, "--helper-only")
        wait_for_snapshot(bundle, lambda s: s["sequence"] >= 4 and s["window_id"] == terms[1][1], what="second xterm")
        for proc, window in terms * 2:
            front = one_snapshot_for(bundle, lambda: desktop.xdotool("windowactivate", "--sync", str(window)))
            assert (front["pid"], front["window_id"]) == (proc.pid, window)
        assert shell.proc.poll() is None, "the helper is still running"
    finally:
        for proc, _ in terms:
            proc.terminate()
            proc.wait(timeout=10)
