"""Where the shell starts the backend from: the local cache entry of the
bundle's build, filled once and reused, a new entry per build, the runtime
copy when the cache cannot be written, and the alert without any copy."""

import os

from backend_tools import (cache_entry, cache_root, launch_line, place_test_backend, read_json, read_text,
                           runtime_folder, set_build_id, sha256_of, timed_wait)
from harness import wait_until

EXITS_AT_ONCE = {"TEST_BACKEND_EXIT_CODE": "0"}


def run_once(start_shell, bundle, env=None):
    shell = start_shell(bundle, env={**EXITS_AT_ONCE, **(env or {})})
    status, _ = timed_wait(shell, timeout=30)
    return status, shell.stderr()


def test_first_launch_fills_the_cache_and_the_second_copies_nothing(desktop, bundle, start_shell):
    place_test_backend(bundle, build_id="cache-build-1")
    entry = cache_entry(bundle, "cache-build-1")
    executable = os.path.join(entry, "tockwise-backend")
    dump = os.path.join(bundle.root, "env.json")

    status, stderr = run_once(start_shell, bundle, env={"TEST_BACKEND_ENV_DUMP": dump})
    assert status == 0, stderr
    assert launch_line(executable, "cache-build-1", "local") in stderr
    assert read_text(os.path.join(entry, "build-id.txt")) == "cache-build-1"
    assert read_text(os.path.join(entry, "data", "payload.txt")) == "backend payload"
    assert os.stat(executable).st_mode & 0o777 == 0o755
    assert read_json(dump)["argv"] == [executable]
    assert not os.path.exists(runtime_folder(bundle))

    # Anything a copy would replace survives the second launch.
    with open(os.path.join(entry, "marker"), "w") as f:
        f.write("kept")
    status, stderr = run_once(start_shell, bundle)
    assert status == 0, stderr
    assert launch_line(executable, "cache-build-1", "local") in stderr
    assert read_text(os.path.join(entry, "marker")) == "kept"
    assert os.listdir(cache_root(bundle)) == ["cache-build-1"]


def test_a_rebuilt_backend_gets_a_new_entry(desktop, bundle, start_shell):
    place_test_backend(bundle, build_id="cache-build-1")
    assert run_once(start_shell, bundle)[0] == 0
    set_build_id(bundle, "cache-build-2")
    status, stderr = run_once(start_shell, bundle)
    assert status == 0, stderr
    assert launch_line(os.path.join(cache_entry(bundle, "cache-build-2"), "tockwise-backend"), "cache-build-2",
                       "local") in stderr
    assert sorted(os.listdir(cache_root(bundle))) == ["cache-build-1", "cache-build-2"]


def test_a_bundle_without_build_id_is_cached_under_its_digest(desktop, bundle, start_shell):
    digest = sha256_of(place_test_backend(bundle, build_id=None))
    status, stderr = run_once(start_shell, bundle)
    assert status == 0, stderr
    assert launch_line(os.path.join(cache_entry(bundle, digest), "tockwise-backend"), digest, "local") in stderr
    assert read_text(os.path.join(cache_entry(bundle, digest), "build-id.txt")) == digest


def test_a_build_id_with_a_path_never_leaves_the_cache(desktop, bundle, start_shell):
    digest = sha256_of(place_test_backend(bundle, build_id="../../outside"))
    status, stderr = run_once(start_shell, bundle)
    assert status == 0, stderr
    assert "TockWise ignoring unusable backend build id in " in stderr
    assert launch_line(os.path.join(cache_entry(bundle, digest), "tockwise-backend"), digest, "local") in stderr
    assert not os.path.exists(os.path.join(bundle.data_home, "outside"))
    assert not os.path.exists(os.path.join(bundle.data_home, "TockWise", "outside"))


def test_the_runtime_copy_is_used_when_the_cache_cannot_be_written(desktop, bundle, start_shell):
    place_test_backend(bundle, build_id="cache-build-1")
    os.makedirs(os.path.join(bundle.data_home, "TockWise"), exist_ok=True)
    with open(cache_root(bundle), "w") as f:
        f.write("a file where the cache folder belongs")
    executable = os.path.join(runtime_folder(bundle), "tockwise-backend")

    status, stderr = run_once(start_shell, bundle)
    assert status == 0, stderr
    assert stderr.count("TockWise failed to copy bundled backend: ") == 2
    assert "TockWise backend identity bundled=cache-build-1 runtime=(missing) chosen=runtime\n" in stderr
    assert "TockWise replacing stale runtime backend (bundled=cache-build-1 runtime=(missing))\n" in stderr
    assert launch_line(executable, "cache-build-1", "runtime") in stderr
    assert read_text(os.path.join(runtime_folder(bundle), "build-id.txt")) == "cache-build-1"

    status, stderr = run_once(start_shell, bundle)
    assert "TockWise backend identity bundled=cache-build-1 runtime=cache-build-1 chosen=runtime\n" in stderr
    assert "replacing stale" not in stderr


def test_without_any_copy_the_alert_goes_to_stderr_when_there_is_no_display(desktop, bundle, start_shell):
    os.remove(os.path.join(bundle.app, "Contents", "Resources", "tockwise-backend", "tockwise-backend"))
    shell = start_shell(bundle, env={"DISPLAY": ""})
    status, _ = timed_wait(shell, timeout=30)
    stderr = shell.stderr()
    assert status == 1, stderr
    assert ("TockWise Time Tracker: The bundled TockWise runtime is missing. "
            "Rebuild the portable distribution.\n") in stderr
    assert "launching backend" not in stderr


def test_without_any_copy_a_dialog_holds_the_shell_until_dismissed(desktop, bundle, start_shell):
    os.remove(os.path.join(bundle.app, "Contents", "Resources", "tockwise-backend", "tockwise-backend"))
    shell = start_shell(bundle)

    def dialog():
        return desktop.xdotool("search", "--onlyvisible", "--pid", str(shell.pid),
                               "--name", "^TockWise Time Tracker$").split()

    window = wait_until(dialog, 30, what="the missing-backend dialog")[0]
    assert shell.proc.poll() is None
    desktop.xdotool("windowactivate", "--sync", window)
    desktop.xdotool("key", "Return")
    status, _ = timed_wait(shell, timeout=15)
    assert status == 1
    assert "runtime is missing" not in shell.stderr()
