"""The shared teardown check: a process a test started must still be running
at teardown, or have ended the way the test expected; otherwise the test fails."""

import subprocess
import time

import pytest

from harness import end_process


def start(script):
    proc = subprocess.Popen(["/bin/sh", "-c", script])
    time.sleep(0.3)
    return proc


@pytest.mark.parametrize("script, observed, problem", [
    ("exec sleep 30", False, None),                                   # running: stopped quietly
    ("exit 3", False, "ended during the test with status 3"),         # died unseen
    ("kill -SEGV $$", False, "ended during the test with status -11"),
    ("kill -SEGV $$", True, None),                                    # the test saw it end
    ("trap '' TERM; sleep 30 & wait; sleep 30", False, "did not end within 1s of SIGTERM"),
    ("trap 'kill -ABRT $$' TERM; while :; do sleep 0.1; done", False, "died of signal 6 while stopping"),
])
def test_end_process_reports_what_went_wrong(script, observed, problem):
    proc = start(script)
    if observed:
        proc.wait(timeout=5)
    message = end_process(proc, "the program", observed, timeout=1)
    assert proc.poll() is not None
    if problem is None:
        assert message is None
    else:
        assert message and problem in message, message
