"""The backend child: its environment is the shell's plus exactly the
table's entries, it runs in the project root without arguments (the shell
itself stays where it was started), a window
address left from an earlier run is gone before it starts, a start failure
ends the shell with status 1, and a busy port 8769 is only a warning."""

import errno
import json
import os
import socket

import pytest

from backend_tools import bundle_backend_folder, place_test_backend, read_json, timed_wait
from harness import Bundle, wait_until


def shell_environment(desktop, bundle, extra):
    """What the shell itself starts with (see Shell and DesktopSession.spawn)."""
    return {**os.environ, **desktop.env, "XDG_DATA_HOME": bundle.data_home,
            "XDG_STATE_HOME": os.path.join(bundle.root, "xdg-state"), **extra}


def version_of(bundle):
    with open(os.path.join(bundle.app, "Contents", "Info.json")) as f:
        return json.load(f)["CFBundleShortVersionString"]


@pytest.mark.parametrize("managed", [False, True], ids=["project-layout", "managed-layout"])
def test_the_child_environment_is_the_shells_plus_exactly_the_table(desktop, tmp_path, start_shell, managed):
    bundle = Bundle(tmp_path / "project", managed=managed)
    place_test_backend(bundle)
    dump = os.path.join(bundle.root, "env.json")
    # Inherited values of the conditional names pass through when their entry is not set.
    extra = {"TEST_BACKEND_EXIT_CODE": "0", "TEST_BACKEND_ENV_DUMP": dump,
             "TOCKWISE_PACKAGED_MAC": "inherited", "TOCKWISE_PROGRAM_ROOT": "inherited",
             "TOCKWISE_APP_ROOT": "stale value"}
    shell = start_shell(bundle, env=extra)
    status, _ = timed_wait(shell, timeout=30)
    assert status == 0, shell.stderr()

    project_root = os.path.join(bundle.data_home, "TockWise", "Capture") if managed else bundle.root
    expected = shell_environment(desktop, bundle, extra)
    expected.update({
        "TOCKWISE_NATIVE_APP": "1",
        "TOCKWISE_NATIVE_HELPER": "1",
        "TOCKWISE_APP_ROOT": project_root,
        "TOCKWISE_FRONTMOST_PATH": bundle.frontmost,
        "TOCKWISE_NATIVE_WINDOW": "1",
        "ZRV_APP_VERSION": version_of(bundle),
        "TOCKWISE_LAUNCHER_PATH": bundle.exe,
    })
    if managed:
        expected["TOCKWISE_PACKAGED_MAC"] = "1"
        expected["TOCKWISE_PROGRAM_ROOT"] = bundle_backend_folder(bundle)

    child = read_json(dump)
    assert child["env"] == expected
    assert child["cwd"] == project_root
    assert child["ppid"] == shell.pid
    assert len(child["argv"]) == 1


def test_a_window_address_left_from_an_earlier_run_is_deleted_before_the_start(desktop, bundle, start_shell):
    place_test_backend(bundle)
    os.makedirs(bundle.helper_state, exist_ok=True)
    stale = os.path.join(bundle.helper_state, "window_url.txt")
    with open(stale, "w") as f:
        f.write("http://127.0.0.1:1/stale")
    dump = os.path.join(bundle.root, "env.json")
    shell = start_shell(bundle, env={"TEST_BACKEND_NO_WINDOW_ADDRESS": "1", "TEST_BACKEND_ENV_DUMP": dump})
    wait_until(lambda: os.path.exists(dump), 30, what="the backend to start")
    assert not os.path.exists(stale)
    assert shell.proc.poll() is None
    # The child enters the project root; the shell stays in the folder it was started in.
    assert read_json(dump)["cwd"] == bundle.root
    assert os.readlink(f"/proc/{shell.pid}/cwd") == os.getcwd()


@pytest.mark.parametrize("interpreter, named", [
    ("/nonexistent/python3", "Python"),
    ("/nonexistent/interpreter", "backend"),
])
def test_a_backend_that_cannot_start_ends_the_shell_with_status_1(desktop, bundle, start_shell, interpreter, named):
    program = place_test_backend(bundle)
    with open(program, "w") as f:
        f.write(f"#!{interpreter}\n")
    shell = start_shell(bundle)
    status, _ = timed_wait(shell, timeout=30)
    stderr = shell.stderr()
    assert status == 1, stderr
    assert f"Failed to launch {named}: No such file or directory\n" in stderr


def test_a_busy_port_8769_is_only_a_warning(desktop, bundle, start_shell):
    # Held by the test for the whole check: another run that holds it now may
    # let it go while the shell looks, so the test waits until it holds it.
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)

    def hold():
        try:
            holder.bind(("127.0.0.1", 8769))
        except OSError as error:
            assert error.errno == errno.EADDRINUSE
            return False
        holder.listen(1)
        return True

    wait_until(hold, 60, what="port 8769 held by the test")
    try:
        place_test_backend(bundle, build_id="port-build")
        shell = start_shell(bundle, env={"TEST_BACKEND_EXIT_CODE": "0"})
        status, _ = timed_wait(shell, timeout=30)
        assert status == 0
        assert "TockWise warning: port 8769 already in use; expected backend identity=port-build\n" in shell.stderr()
    finally:
        holder.close()
