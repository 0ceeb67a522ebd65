"""The backend under hostile and unlucky conditions: an address file that
names another host or endpoint never moves the quit request off the
backend's loopback port, no port warning without a listener, a changed
backend without a usable build id gets its own cache entry, a second sample
backend cannot share the port, SIGHUP stops the backend through the quit
request, and a backend that ignores SIGTERM does not outlive a killed shell."""

import http.server
import os
import signal
import subprocess
import threading
import time

import pytest

from backend_tools import (cache_entry, cache_root, launch_line, pid_alive, place_test_backend, read_text,
                           sha256_of, timed_wait, wait_for_backend)
from harness import BUILD_DIR, wait_until

SAMPLE = os.path.join(BUILD_DIR, "bundle", "TockwiseCapture.app", "Contents", "Resources", "tockwise-backend",
                      "tockwise-backend")


class Trap:
    """A loopback HTTP server that records every request reaching it."""

    def __init__(self):
        self.requests = []
        trap = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                trap.requests.append(("POST", self.path))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_POST

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def trap():
    server = Trap()
    yield server
    server.close()


def start_backend(start_shell, bundle, **knobs):
    place_test_backend(bundle)
    quit_log = os.path.join(bundle.root, "quit.log")
    pid_file = os.path.join(bundle.root, "backend.pid")
    env = {"TEST_BACKEND_QUIT_LOG": quit_log, "TEST_BACKEND_PID_FILE": pid_file}
    env.update({f"TEST_BACKEND_{name.upper()}": str(value) for name, value in knobs.items()})
    shell = start_shell(bundle, env=env)
    wait_for_backend(bundle)
    pid = int(wait_until(lambda: read_text(pid_file), 10, what="the backend's pid"))
    return shell, pid, lambda: (read_text(quit_log) or "").count("quit\n")


@pytest.mark.parametrize("recorded, quits", [
    # The loopback text is only user information: the host is another one.
    ("http://127.0.0.1:1@localhost:{trap}/", 0),
    ("http://127.0.0.1:{port}@localhost:{trap}/", 0),
    # A path or query of its own never reaches the request.
    ("http://127.0.0.1:{port}/other/endpoint?x=", 1),
    ("http://127.0.0.1:{port}/search?q=100%", 1),
])
def test_the_quit_request_never_leaves_the_backends_loopback_port(desktop, bundle, start_shell, trap, recorded,
                                                                  quits):
    shell, pid, quit_requests = start_backend(start_shell, bundle,
                                              recorded_url=recorded.replace("{trap}", str(trap.port)))
    shell.signal(signal.SIGTERM)
    status, _ = timed_wait(shell, timeout=15)
    assert trap.requests == []
    assert quit_requests() == quits
    # Without a request it reached, the backend was terminated after its second.
    assert status == (0 if quits else signal.SIGTERM), shell.stderr()
    assert not pid_alive(pid)


def test_no_port_warning_while_nothing_listens(desktop, bundle):
    """In a network namespace of its own, port 8769 is certainly free; the
    display and the buses are reached through their socket files."""
    place_test_backend(bundle, build_id="quiet-port")
    env = {"XDG_DATA_HOME": bundle.data_home, "TEST_BACKEND_EXIT_CODE": "0"}
    for attempt in range(5):
        stderr_path = os.path.join(bundle.root, f"stderr-{attempt}.txt")
        with open(stderr_path, "wb") as stderr:
            proc = desktop.spawn(["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0"', bundle.exe],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
            assert proc.wait(timeout=30) == 0
        text = read_text(stderr_path)
        assert "TockWise launching backend" in text, text
        assert "already in use" not in text, text


@pytest.mark.parametrize("build_id", [None, "release/2.0", "../../x"])
def test_a_changed_backend_without_a_usable_build_id_gets_its_own_entry(desktop, bundle, start_shell, build_id):
    first = sha256_of(place_test_backend(bundle, build_id=build_id))
    shell = start_shell(bundle, env={"TEST_BACKEND_EXIT_CODE": "0"})
    assert timed_wait(shell, timeout=30)[0] == 0
    assert launch_line(os.path.join(cache_entry(bundle, first), "tockwise-backend"), first, "local") in shell.stderr()

    # The update: another program in the bundle, same (or no) build id.
    executable = place_test_backend(bundle, build_id=build_id)
    with open(executable, "ab") as f:
        f.write(b"\0backend B")
    second = sha256_of(executable)
    shell = start_shell(bundle, env={"TEST_BACKEND_EXIT_CODE": "0"})
    assert timed_wait(shell, timeout=30)[0] == 0
    assert launch_line(os.path.join(cache_entry(bundle, second), "tockwise-backend"), second, "local") in shell.stderr()
    assert sorted(os.listdir(cache_root(bundle))) == sorted([first, second])


def test_a_second_sample_backend_on_a_taken_port_exits_with_its_message(tmp_path):
    state = tmp_path / "state"
    state.mkdir()
    env = {**os.environ, "TOCKWISE_FRONTMOST_PATH": str(state / "frontmost.json"), "TOCKWISE_BACKEND_PORT": "0"}
    first = subprocess.Popen([SAMPLE], env=env, stderr=subprocess.DEVNULL)
    try:
        base = wait_until(lambda: read_text(str(state / "backend_url.txt")), 10, what="the first sample's address")
        port = base.rsplit(":", 1)[1].strip("/")
        other = tmp_path / "other"
        other.mkdir()
        second = subprocess.run([SAMPLE], env={**env, "TOCKWISE_FRONTMOST_PATH": str(other / "frontmost.json"),
                                               "TOCKWISE_BACKEND_PORT": port},
                                stderr=subprocess.PIPE, timeout=10)
        assert second.returncode == 1
        assert second.stderr.decode() == (f"tockwise-backend: port {port} on 127.0.0.1 is already in use; "
                                          "is another backend running?\n")
        assert not os.path.exists(other / "backend_url.txt")
        assert first.poll() is None
    finally:
        first.kill()
        first.wait()


@pytest.mark.parametrize("backend, shortest, longest", [
    ({"quit_delay": 0.3}, 0.3, 2.0),   # it honours the quit request
    ({"ignore_quit": 1}, 5.0, 7.0),    # it is given five seconds, then ended
])
def test_sighup_stops_the_backend_through_the_quit_request(desktop, bundle, start_shell, backend, shortest, longest):
    shell, pid, quit_requests = start_backend(start_shell, bundle, **backend)
    shell.signal(signal.SIGHUP)
    status, took = timed_wait(shell, timeout=15)
    assert status == 0, shell.stderr()
    assert shortest <= took < longest
    assert quit_requests() == 1
    assert not pid_alive(pid)


def test_a_killed_shell_leaves_no_backend_that_ignores_sigterm(desktop, bundle, start_shell):
    shell, pid, quit_requests = start_backend(start_shell, bundle, ignore_term=1, ignore_quit=1)
    assert os.getpgid(pid) == pid
    shell.signal(signal.SIGKILL)
    shell.wait(timeout=5)
    killed_at = time.monotonic()
    wait_until(lambda: not pid_alive(pid), 10, what="the backend to end after the shell")
    assert time.monotonic() - killed_at >= 4.0  # it had its grace to honour SIGTERM
    assert quit_requests() == 0
