"""The start-up permission records: the attempts ledger, and the records a
helper writes until its start-up is over."""

import json
import os
import time


def ledger_path(bundle):
    return os.path.join(bundle.runtime_state, "permission-attempts.json")


def read_ledger(bundle):
    with open(ledger_path(bundle), "rb") as f:
        return json.loads(f.read())


def start_up(bundle, start_shell, env=None, timeout=20):
    """Starts a helper and follows frontmost.json until the second start-up
    snapshot; returns the shell and the records seen, in order (repeats of the
    same record are dropped)."""
    shell = start_shell(bundle, "--helper-only", env=env)
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        record = bundle.read_frontmost()
        own = record and shell.pid in (record.get("helper_pid"), record.get("pid"))
        if own and (not seen or record != seen[-1]):
            seen.append(record)
            if record.get("permission_phase") == "running" and record.get("sequence", 0) >= 2:
                return shell, seen
        time.sleep(0.002)
    raise AssertionError(f"start-up did not finish: {[r.get('permission_phase') for r in seen]}")
