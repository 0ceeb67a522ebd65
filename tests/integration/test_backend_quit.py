"""Stopping the backend: SIGTERM to the shell sends one quit request and ends
the backend within about a second, a backend that ignores it is terminated,
a crash or exit code becomes the shell's status, and a shell killed outright
leaves no backend behind."""

import os
import signal

import pytest

from backend_tools import pid_alive, place_test_backend, read_text, timed_wait, wait_for_backend
from harness import wait_until

# The status tells which way the backend ended; the times only bound how long
# that took, with room for a machine busy with other tests (seen at 2.4 s).
SLACK = 3.0


class Backend:
    """The shell running the test backend with the given knobs."""

    def __init__(self, start_shell, bundle, **knobs):
        place_test_backend(bundle)
        self.quit_log = os.path.join(bundle.root, "quit.log")
        self.pid_file = os.path.join(bundle.root, "backend.pid")
        env = {"TEST_BACKEND_QUIT_LOG": self.quit_log, "TEST_BACKEND_PID_FILE": self.pid_file}
        env.update({f"TEST_BACKEND_{name.upper()}": str(value) for name, value in knobs.items()})
        self.shell = start_shell(bundle, env=env)
        self.bundle = bundle

    def serving(self):
        wait_for_backend(self.bundle)
        return int(wait_until(lambda: read_text(self.pid_file), 10, what="the backend's pid"))

    def quit_requests(self):
        return (read_text(self.quit_log) or "").count("quit\n")

    def stop_shell(self, timeout=15):
        self.shell.signal(signal.SIGTERM)
        return timed_wait(self.shell, timeout=timeout)


def test_sigterm_sends_one_quit_request_and_the_backend_ends_soon(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle)
    pid = run.serving()
    status, took = run.stop_shell()
    assert status == 0, run.shell.stderr()
    assert took < SLACK
    assert run.quit_requests() == 1
    assert not pid_alive(pid)


def test_a_backend_that_exits_soon_after_the_request_is_not_terminated(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle, quit_delay=0.3)
    run.serving()
    status, took = run.stop_shell()
    assert status == 0
    assert 0.3 <= took < SLACK
    assert run.quit_requests() == 1


def test_a_backend_that_ignores_the_quit_request_is_terminated(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle, ignore_quit=1)
    pid = run.serving()
    status, took = run.stop_shell()
    assert status == signal.SIGTERM
    assert 1.0 <= took < 1.0 + SLACK
    assert run.quit_requests() == 1
    assert not pid_alive(pid)


def test_a_backend_that_ignores_sigterm_too_is_killed(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle, ignore_quit=1, ignore_term=1)
    pid = run.serving()
    status, took = run.stop_shell(timeout=20)
    assert status == signal.SIGKILL
    assert 6.0 <= took < 6.0 + SLACK
    assert not pid_alive(pid)


@pytest.mark.parametrize("number", [signal.SIGSEGV, signal.SIGABRT])
def test_a_crashing_backend_gives_its_signal_as_the_status(desktop, bundle, start_shell, number):
    run = Backend(start_shell, bundle, crash_signal=int(number))
    status, _ = timed_wait(run.shell, timeout=30)
    assert status == number
    assert run.quit_requests() == 0


def test_the_backends_exit_code_becomes_the_shells(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle, exit_code=42)
    status, _ = timed_wait(run.shell, timeout=30)
    assert status == 42


def test_a_shell_killed_outright_leaves_no_backend(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle)
    pid = run.serving()
    run.shell.signal(signal.SIGKILL)
    run.shell.wait(timeout=5)
    wait_until(lambda: not pid_alive(pid), 5, what="the backend to end with the shell")
    assert run.quit_requests() == 0


def test_the_quit_request_uses_the_recorded_address_without_a_final_slash(desktop, bundle, start_shell):
    run = Backend(start_shell, bundle, no_slash=1)
    run.serving()
    assert not read_text(os.path.join(bundle.helper_state, "backend_url.txt")).endswith("/")
    status, _ = run.stop_shell()
    assert status == 0
    assert run.quit_requests() == 1
