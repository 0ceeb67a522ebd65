"""What the integration tests share: a private copy of the built bundle whose
project root and data folders live in a temporary folder, one run of the
shell on a test desktop, waits for a state, and the ending of the processes a
test started, which fails the test for one that died, hung or crashed."""

import json
import os
import shutil
import signal
import subprocess
import time

import pytest

from desktop_session import DesktopSession

SUPPORT_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("TOCKWISE_SOURCE_DIR", os.path.dirname(os.path.dirname(SUPPORT_DIR)))
BUILD_DIR = os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


class Bundle:
    """A copy of the bundle at <root>/build/bundle/TockwiseCapture.app, so the
    project root is <root>; XDG_DATA_HOME is <root>/xdg-data."""

    def __init__(self, root, managed=False):
        self.root = str(root)
        self.app = os.path.join(self.root, "build", "bundle", "TockwiseCapture.app")
        shutil.copytree(os.path.join(BUILD_DIR, "bundle", "TockwiseCapture.app"), self.app, symlinks=True)
        self.exe = os.path.join(self.app, "Contents", "MacOS", "tockwise-capture")
        self.data_home = os.path.join(self.root, "xdg-data")
        os.makedirs(self.data_home, exist_ok=True)
        if managed:
            self.set_info("TOCKWISEManagedRoot", True)

    def set_info(self, key, value):
        path = os.path.join(self.app, "Contents", "Info.json")
        with open(path) as f:
            info = json.load(f)
        info[key] = value
        with open(path, "w") as f:
            json.dump(info, f)

    @property
    def managed(self):
        try:
            with open(os.path.join(self.app, "Contents", "Info.json")) as f:
                info = json.load(f)
        except (OSError, ValueError):
            return False
        return isinstance(info, dict) and info.get("TOCKWISEManagedRoot") is True

    @property
    def helper_state(self):
        if self.managed:
            return os.path.join(self.data_home, "TockWise", "Capture", "runtime", "state")
        return os.path.join(self.data_home, "TockWise", "HelperState")

    @property
    def runtime_state(self):
        if self.managed:
            return self.helper_state
        return os.path.join(self.root, "runtime", "state")

    @property
    def frontmost(self):
        return os.path.join(self.helper_state, "frontmost.json")

    def read_frontmost(self):
        try:
            with open(self.frontmost, "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            return None


def stderr_tail(path, lines=15):
    try:
        with open(path, "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])
    except OSError:
        return ""


def end_process(proc, name, observed, timeout=10):
    """Ends a process a test started and says what went wrong, or None.

    A process whose end the test itself brought about or waited for (observed)
    was judged by the test. Any other process must still be running at
    teardown, and must end on SIGTERM within `timeout` by its own hand: one
    that died during the test, hangs, or dies of another signal is a failure."""
    status = proc.poll()
    if status is not None:
        if observed:
            return None
        return f"{name} (pid {proc.pid}) ended during the test with status {status}"
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return f"{name} (pid {proc.pid}) did not end within {timeout}s of SIGTERM"
    # -SIGTERM: it was stopped before it could install its handler.
    if status < 0 and status != -signal.SIGTERM:
        return f"{name} (pid {proc.pid}) died of signal {-status} while stopping"
    return None


class Shell:
    """One run of the shell on the test desktop, with its stderr collected."""

    def __init__(self, desktop, bundle, args=(), env=None, stdin=subprocess.DEVNULL):
        self.bundle = bundle
        self.stderr_path = os.path.join(bundle.root, f"stderr-{time.monotonic_ns()}.txt")
        self._stderr = open(self.stderr_path, "wb")
        run_env = {"XDG_DATA_HOME": bundle.data_home, "XDG_STATE_HOME": os.path.join(bundle.root, "xdg-state")}
        if env:
            run_env.update(env)
        self.proc = desktop.spawn([bundle.exe, *args], env=run_env, stdin=stdin,
                                  stdout=subprocess.DEVNULL, stderr=self._stderr)
        # Set once the test has seen or caused the shell's end itself.
        self.end_observed = False
        self._stopped = False

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def signal(self, number):
        self.end_observed = True
        self.proc.send_signal(number)

    def wait(self, timeout=15):
        status = self.proc.wait(timeout=timeout)
        self.end_observed = True
        return status

    def stop(self):
        """Stops the shell; raises AssertionError when it had died, hung or crashed."""
        if self._stopped:
            return
        self._stopped = True
        problem = end_process(self.proc, "the shell", self.end_observed)
        self._stderr.close()
        if problem:
            raise AssertionError(f"{problem}; its stderr ends:\n{stderr_tail(self.stderr_path)}")


def desktop_fixture(name, scope="session", **options):
    """A fixture named `name` answering a private desktop made with
    DesktopSession(**options), stopped when its scope ends."""
    @pytest.fixture(name=name, scope=scope)
    def private_desktop():
        session = DesktopSession(**options).start()
        try:
            yield session
        finally:
            session.stop()
    return private_desktop


def stop_every(processes):
    """Stops each (a shell, an application) and fails the test, after all were
    stopped, for every one that had died, hung or crashed: a stop() raises
    AssertionError or answers the problem as text."""
    problems = []
    for process in processes:
        try:
            problem = process.stop()
        except AssertionError as error:
            problem = str(error)
        if problem:
            problems.append(problem)
    if problems:
        pytest.fail("\n".join(problems), pytrace=False)


def shell_starter(session):
    """start(bundle, *args, env=None) on `session`, and stop_all(), which ends
    every shell started and fails the test for one that had died or hung."""
    shells = []

    def start(bundle, *args, env=None):
        shell = Shell(session, bundle, args, env)
        shells.append(shell)
        return shell

    return start, lambda: stop_every(shells)


def start_shell_fixture(session_fixture, name="start_shell"):
    """A fixture answering start() of shell_starter on the desktop fixture
    named `session_fixture`; it stops every shell at teardown."""
    @pytest.fixture(name=name)
    def start_shell(request):
        start, stop_all = shell_starter(request.getfixturevalue(session_fixture))
        yield start
        stop_all()
    return start_shell
