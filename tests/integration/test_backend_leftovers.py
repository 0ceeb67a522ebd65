"""What the backend starts ends with it: a helper whose parent left, one in a
session of its own, a daemonized server whose starter exited, and one that
ignores SIGTERM do not outlive the stop or the backend's own end; the next
start gets the port again, and a helper that ends while the shell runs is
reaped at once."""

import os
import signal
import socket

import pytest

from backend_tools import TEST_BACKEND, bundle_backend_folder, pid_alive, read_text, set_build_id, timed_wait
from harness import shell_starter, wait_until

# The times only bound the stop, with room for a machine busy with other tests.
SLACK = 3.0
# The backend's grace between SIGTERM and SIGKILL.
GRACE = 5.0

# A helper the backend starts: it records its pid, may ignore SIGTERM, and
# then sleeps far longer than any test.
HELPER = """#!/bin/sh
[ "$1" = ignore-term ] && trap '' TERM
echo $$ > "$LEFTOVER_PID.$$" && mv "$LEFTOVER_PID.$$" "$LEFTOVER_PID"
exec sleep 300
"""

# The backends: each leaves one process behind in its own way, then serves
# (exec keeps the pid) or exits.
BACKENDS = {
    # The helper's parent exits at once: the helper stays in the backend's group.
    "grandchild": 'sh -c \'"$LEFTOVER_HELPER" &\'\nexec "$LEFTOVER_SERVER"\n',
    # The same, but the helper shrugs SIGTERM off: it takes SIGKILL after the grace.
    "grandchild ignoring SIGTERM": 'sh -c \'"$LEFTOVER_HELPER" ignore-term &\'\nexec "$LEFTOVER_SERVER"\n',
    # A session of its own, its parent gone: neither the group nor the parent leads to the backend.
    "setsid child": 'setsid -f "$LEFTOVER_HELPER"\nexec "$LEFTOVER_SERVER"\n',
}

# Double fork: the server leaves the session, its parent exits, and the
# backend itself exits once the server listens.
DAEMON = """( setsid "$LEFTOVER_SERVER" & )
state=$(dirname "$TOCKWISE_FRONTMOST_PATH")
while [ ! -s "$state/backend_url.txt" ]; do sleep 0.05; done
exit 0
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def parent_of(pid):
    stat = read_text(f"/proc/{pid}/stat") or ""
    fields = stat.rsplit(")", 1)[-1].split()
    return int(fields[1]) if len(fields) > 1 else None


class Leftovers:
    """The shell running a script backend that leaves a process behind."""

    def __init__(self, start_shell, bundle, body, port):
        folder = bundle_backend_folder(bundle)
        os.makedirs(folder, exist_ok=True)
        self.helper = os.path.join(bundle.root, "helper.sh")
        self.pid_file = os.path.join(bundle.root, "leftover.pid")
        for path, text in ((os.path.join(folder, "tockwise-backend"), "#!/bin/sh\n" + body),
                           (self.helper, HELPER)):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        set_build_id(bundle, "leftovers-1")
        self.bundle = bundle
        self.start_shell = start_shell
        self.env = {"LEFTOVER_HELPER": self.helper, "LEFTOVER_SERVER": TEST_BACKEND, "LEFTOVER_PID": self.pid_file,
                    "TEST_BACKEND_PORT": str(port), "TEST_BACKEND_NO_WINDOW_ADDRESS": "1"}
        self.seen = []
        self.shell = None

    def start(self, daemon=False):
        for path in (self.pid_file, self.address_file):
            if os.path.exists(path):
                os.remove(path)
        # The daemonized server records its own pid.
        env = {**self.env, "TEST_BACKEND_PID_FILE": self.pid_file} if daemon else self.env
        self.shell = self.start_shell(self.bundle, env=env)
        return self

    @property
    def address_file(self):
        return os.path.join(self.bundle.helper_state, "backend_url.txt")

    def leftover(self):
        pid = int(wait_until(lambda: read_text(self.pid_file), 20, what="the leftover's pid"))
        self.seen.append(pid)
        return pid

    def serving_port(self):
        address = wait_until(lambda: read_text(self.address_file), 20, what="the backend's address")
        return int(address.rstrip("/").rsplit(":", 1)[1])


@pytest.fixture
def leftovers(desktop, bundle):
    start_shell, stop_shells = shell_starter(desktop)
    made = []

    def make(body, port):
        run = Leftovers(start_shell, bundle, body, port)
        made.append(run)
        return run

    yield make
    try:
        stop_shells()
    finally:
        # Whatever a failed test left is ended here, so it cannot hold the port.
        survivors = [pid for run in made for pid in run.seen if pid_alive(pid)]
        for pid in survivors:
            os.kill(pid, signal.SIGKILL)
    assert survivors == [], "leftovers outlived the shell"


@pytest.mark.parametrize("name", list(BACKENDS))
def test_nothing_the_backend_started_outlives_the_stop(desktop, leftovers, name):
    port = free_port()
    run = leftovers(BACKENDS[name], port).start()
    pid = run.leftover()
    assert run.serving_port() == port
    assert pid_alive(pid)

    run.shell.signal(signal.SIGTERM)
    status, took = timed_wait(run.shell)
    assert status == 0, run.shell.stderr()
    assert not pid_alive(pid)
    # Only one that ignores SIGTERM waits out the grace.
    waited = GRACE if "ignoring" in name else 0.0
    assert waited <= took < waited + SLACK

    # The port is free again for the next start.
    run.start()
    assert run.serving_port() == port
    again = run.leftover()
    run.shell.signal(signal.SIGTERM)
    assert timed_wait(run.shell)[0] == 0
    assert not pid_alive(again)


def test_a_daemonized_server_ends_with_the_backend_that_exited(desktop, leftovers):
    port = free_port()
    run = leftovers(DAEMON, port).start(daemon=True)
    server = run.leftover()
    assert run.serving_port() == port

    status, _ = timed_wait(run.shell)
    assert status == 0, run.shell.stderr()
    assert not pid_alive(server)

    run.start(daemon=True)
    second = run.leftover()
    assert second != server
    assert run.serving_port() == port
    timed_wait(run.shell)
    assert not pid_alive(second)


def test_a_leftover_that_ends_while_the_shell_runs_is_reaped(desktop, leftovers):
    run = leftovers(BACKENDS["grandchild"], free_port()).start()
    pid = run.leftover()
    wait_until(lambda: parent_of(pid) == run.shell.pid, 5, what="the shell to adopt the helper")
    os.kill(pid, signal.SIGKILL)
    # Not even a zombie is left.
    wait_until(lambda: not os.path.exists(f"/proc/{pid}"), 5, what="the ended helper to be reaped")
    assert run.shell.proc.poll() is None
