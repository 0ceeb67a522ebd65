"""Helpers of the backend tests: the stand-in backend (built from
tests/fixtures/test-backend) placed into a bundle copy, and the places where
the shell keeps its copies."""

import hashlib
import json
import os
import shutil
import time

from harness import BUILD_DIR, wait_until

TEST_BACKEND = os.path.join(BUILD_DIR, "test-backend", "tockwise-backend")


def bundle_backend_folder(bundle):
    return os.path.join(bundle.app, "Contents", "Resources", "tockwise-backend")


def place_test_backend(bundle, build_id="test-build-1"):
    """Replaces the bundle's backend folder by the test backend, a data file
    and, unless build_id is None, a build-id.txt."""
    folder = bundle_backend_folder(bundle)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "data"))
    target = os.path.join(folder, "tockwise-backend")
    shutil.copy(TEST_BACKEND, target)
    os.chmod(target, 0o755)
    with open(os.path.join(folder, "data", "payload.txt"), "w") as f:
        f.write("backend payload")
    if build_id is not None:
        set_build_id(bundle, build_id)
    return target


def set_build_id(bundle, build_id):
    with open(os.path.join(bundle_backend_folder(bundle), "build-id.txt"), "w") as f:
        f.write(build_id)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def cache_root(bundle):
    return os.path.join(bundle.data_home, "TockWise", "BackendCache")


def cache_entry(bundle, identity):
    return os.path.join(cache_root(bundle), identity, "tockwise-backend")


def runtime_folder(bundle):
    return os.path.join(bundle.root, "runtime", "backend", "tockwise-backend")


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def read_json(path):
    text = read_text(path)
    try:
        return json.loads(text) if text else None
    except ValueError:
        return None


def launch_line(path, identity, kind):
    return f"TockWise launching backend path={path} identity={identity} cache={kind}\n"


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not reaped it yet.
    status = read_text(f"/proc/{pid}/status") or ""
    return "State:\tZ" not in status


def wait_for_backend(bundle, timeout=20):
    """Waits until the backend has published its base address."""
    return wait_until(lambda: read_text(os.path.join(bundle.helper_state, "backend_url.txt")),
                      timeout, what="the backend's address")


def timed_wait(shell, timeout=15):
    start = time.monotonic()
    status = shell.wait(timeout=timeout)
    return status, time.monotonic() - start
