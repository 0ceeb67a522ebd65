"""The records of a set of X11 scenes compared with the ones recorded when the
set was made: what the capture engine writes for the fixture application in
several states, for a large and a long tree, for xterm and without
accessibility must stay the same field for field, apart from times, sequence
numbers, pids and window ids (which are checked against the scene instead).

To record the set anew (after a change that is meant to change records):
TOCKWISE_RECORD_SNAPSHOTS=1 with the build to record from."""

import json
import os
import subprocess

import pytest

from capture_tools import FixtureApp, has_evidence, running_snapshot
from harness import wait_until

RECORDED = os.path.join(os.environ.get("TOCKWISE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "tests", "fixtures", "recorded-snapshots", "x11.json")
RECORDING = os.environ.get("TOCKWISE_RECORD_SNAPSHOTS") == "1"

# Times and counters differ from run to run; the pid and window are checked
# against the scene itself.
VOLATILE = {"ts", "captured_at", "monotonic_ts", "context_changed_at", "sequence", "helper_pid", "pid", "window_id",
            "system_boundary_at", "user_idle_seconds", "user_idle_source"}

# Heartbeats come 5 s apart.
HEARTBEAT_GAP = 4.0

# name: fixture arguments, commands once it is in front, whether the scene has
# accessibility. None as arguments is an xterm.
SCENES = {
    "fixture": (["--no-password"], [], True),
    "fixture with a password field": ([], [], True),
    "focus on the plain field": (["--no-password"], ["focus plain"], True),
    "focus on the document": (["--no-password"], ["focus doc"], True),
    "nothing focused": (["--no-password"], ["focus none"], True),
    "the other tab": (["--no-password"], ["tab 0"], True),
    "another document": (["--no-password"], ["doc /tmp/tockwise-fixture/other.txt"], True),
    "a replaced document view": (["--no-password"], ["redoc /tmp/tockwise-fixture/new.txt"], True),
    "a new selection": (["--no-password"], ["entry selected alpha beta gamma", "select selected 6 10"], True),
    "a retitled window": (["--no-password"], ["title Budget 2027 - Tockwise Fixture"], True),
    "a large tree": (["--no-password", "--large", "3000"], [], True),
    "a long row of hidden labels": (["--no-password", "--hidden", "150"], [], True),
    "xterm": (None, [], True),
    "without accessibility": (["--no-password"], [], False),
}


def recorded_set():
    if not os.path.exists(RECORDED):
        return {}
    with open(RECORDED) as f:
        return json.load(f)


def record(name, fields):
    scenes = recorded_set()
    scenes[name] = fields
    os.makedirs(os.path.dirname(RECORDED), exist_ok=True)
    with open(RECORDED, "w") as f:
        json.dump(scenes, f, indent=1, sort_keys=True)
        f.write("\n")


def lasting_record(bundle, pid, accessible):
    """The first record of `pid` that the next heartbeat repeats: a scene's
    state once the application has settled."""
    previous = {}

    def settled():
        s = running_snapshot(bundle, lambda s: s["pid"] == pid and (has_evidence(s) or not accessible))
        if not s or s["sequence"] == previous.get("sequence"):
            return None
        fields = {k: v for k, v in s.items() if k not in VOLATILE}
        # A heartbeat, not one of the records a start or an event writes
        # back to back while the application may still be settling.
        repeated = previous.get("fields") == fields and s["monotonic_ts"] - previous["at"] > HEARTBEAT_GAP
        previous.update(sequence=s["sequence"], fields=fields, at=s["monotonic_ts"])
        return (s, fields) if repeated else None

    return wait_until(settled, timeout=40, interval=0.05, what="a record the next heartbeat repeats")


def start_xterm(desktop):
    proc = desktop.spawn(["xterm", "-name", "tockwise-recorded-term", "-T", "Build log - xterm"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--classname",
                                                "^tockwise-recorded-term$"), timeout=15,
                        what="xterm window").splitlines()[0]
    desktop.xdotool("windowactivate", "--sync", window)
    return proc, int(window)


@pytest.mark.parametrize("name", SCENES)
def test_a_scene_is_recorded_as_it_was(desktop, bundle, start_shell, name):
    arguments, commands, accessible = SCENES[name]
    desktop.set_a11y_enabled(accessible)
    app = term = None
    try:
        if arguments is None:
            term, window = start_xterm(desktop)
            pid = term.pid
        else:
            app = FixtureApp(desktop, *arguments, env=None if accessible else {"NO_AT_BRIDGE": "1"})
            app.activate()
            for command in commands:
                app.command(command)
            pid, window = app.pid, app.window
        start_shell(bundle, "--helper-only")
        s, fields = lasting_record(bundle, pid, accessible and arguments is not None)
        assert s["window_id"] == window
        if RECORDING:
            record(name, fields)
            return
        expected = recorded_set().get(name)
        assert expected is not None, f"no record of {name!r} in {RECORDED}"
        differ = {k: (expected.get(k), fields.get(k)) for k in expected.keys() | fields.keys()
                  if expected.get(k) != fields.get(k)}
        assert not differ, f"fields that differ from the recorded set (recorded, now): {differ}"
    finally:
        desktop.set_a11y_enabled(True)
        if app:
            app.stop()
        if term:
            assert term.poll() is None, f"xterm ended early ({term.returncode})"
            term.terminate()
            term.wait(timeout=10)
