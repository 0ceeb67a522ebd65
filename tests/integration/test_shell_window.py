"""The main window: it waits for the backend's address (and says once what the
address file held when none came), has the title and the size rules, loads the
page once, keeps its frame across launches, and a second launch brings it back
instead of starting a second shell."""

import json
import os
import socket
import time

import pytest

from harness import Bundle, Shell
from desktop_session import DesktopSession
from shell_tools import ShellRun, frame_extents, wait_until, window_geometry


def test_window_waits_for_the_address_then_loads_the_page_once(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, gate=True)
    run.base_url()
    # Several supervision passes with a running backend but no address yet.
    time.sleep(1.5)
    assert run.visible_windows() == []
    assert run.log.requests("GET", "/") == []

    run.open_gate()
    window = run.main_window()
    run.wait_for_page("/")
    # The screen is 1280 x 860 with no panels: 40 points of margin each way.
    assert window_geometry(desktop, window)[2:] == (1240, 820)
    time.sleep(2)
    assert len(run.log.requests("GET", "/")) == 1


def test_an_address_file_that_never_holds_an_address_is_said_once_bounded_and_escaped(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, gate=True)
    run.base_url()
    # What a confused backend might leave: another host, a terminal control
    # sequence, a byte that is no UTF-8, and far too much of it.
    content = b"http://example.com/\x1b[2J\r\n\xff" + b"x" * 100_000
    path = os.path.join(bundle.helper_state, "window_url.txt")
    with open(path + ".part", "wb") as f:
        f.write(content)
    os.replace(path + ".part", path)

    said = wait_until(lambda: [line for line in run.shell.stderr().splitlines() if "no window address" in line],
                      25, what="the line about the address file")
    shown = "http://example.com/\\x1b[2J\\r\\n\\xff" + "x" * (200 - 26)  # 200 characters
    assert said == [f'TockWise has no window address after 10 s: {path} holds {len(content)} bytes: "{shown}"...']
    assert run.visible_windows() == []
    assert run.shell.proc.poll() is None
    # The loop goes on looking: an address written later still opens the window.
    run.open_gate()
    run.main_window()
    assert len([line for line in run.shell.stderr().splitlines() if "no window address" in line]) == 1


def test_snapshot_of_the_shell_itself_names_its_own_window(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    desktop.xdotool("windowactivate", "--sync", str(window))
    activated = time.time()
    s = wait_until(lambda: (lambda s: s if s and s.get("pid") == run.shell.pid and s.get("ts", 0) > activated
                            and s.get("permission_phase") == "running" else None)(bundle.read_frontmost()),
                   10, what="a snapshot of the shell")
    assert (s["app"], s["bundle_id"]) == ("Tockwise Capture", "com.tockwise.capture")
    assert (s["title"], s["title_source"]) == ("Tockwise Capture", "own_window")
    assert s["window_id"] == int(window)
    assert "visible_excerpt" not in s and "evidence_fingerprint" not in s


def test_second_launch_brings_the_window_back_without_a_second_backend(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    desktop.xdotool("windowminimize", "--sync", str(window))
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to minimize")

    second = start_shell(bundle, env={"TOCKWISE_TEST_LOG": run.log.path})
    assert second.wait(timeout=15) == 0
    assert "launching backend" not in second.stderr()
    wait_until(lambda: window in run.visible_windows(), 5, what="the window to come back")
    assert len(run.log.events("listening")) == 1
    # Brought forward, not reloaded.
    time.sleep(1)
    assert len(run.log.requests("GET", "/")) == 1
    assert run.shell.proc.poll() is None


def test_second_launch_before_the_address_is_known_does_nothing(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, gate=True)
    run.base_url()
    second = start_shell(bundle)
    assert second.wait(timeout=15) == 0
    time.sleep(0.5)
    assert run.visible_windows() == []
    run.open_gate()
    run.main_window()


@pytest.fixture(scope="module")
def small_screen():
    session = DesktopSession(width=1000, height=700).start()
    try:
        yield session
    finally:
        session.stop()


@pytest.fixture
def small_screen_shells(small_screen):
    shells = []

    def start(bundle, env=None):
        shell = Shell(small_screen, bundle, (), env)
        shells.append(shell)
        return shell

    yield start
    for shell in shells:
        shell.stop()


def frame_size(desktop, window):
    left, right, top, bottom = frame_extents(desktop, window)
    width, height = window_geometry(desktop, window)[2:]
    return width + left + right, height + top + bottom


def test_small_screen_gives_the_margin_and_the_frame_keeps_its_minimum(small_screen, tmp_path,
                                                                        small_screen_shells):
    bundle = Bundle(tmp_path / "project")
    run = ShellRun(small_screen, bundle, lambda b, env: small_screen_shells(b, env))
    window = run.main_window()
    assert window_geometry(small_screen, window)[2:] == (960, 660)

    small_screen.xdotool("windowsize", "--sync", str(window), "300", "200")
    time.sleep(0.5)
    # The minimum counts the title bar and the border.
    assert frame_size(small_screen, window) == (900, 600)


def test_the_frame_is_kept_for_the_next_launch(small_screen, tmp_path, small_screen_shells):
    bundle = Bundle(tmp_path / "project")
    state_file = os.path.join(bundle.root, "xdg-state", "TockWise", "Capture", "TockwiseCaptureMainWindow.json")
    run = ShellRun(small_screen, bundle, lambda b, env: small_screen_shells(b, env))
    window = run.main_window()
    small_screen.xdotool("windowsize", "--sync", str(window), "920", "610")
    small_screen.xdotool("windowmove", "--sync", str(window), "25", "35")

    def saved():
        try:
            with open(state_file) as f:
                frame = json.load(f)
        except (OSError, ValueError):
            return None
        return frame if (frame["width"], frame["height"]) == (920, 610) else None

    # The resize and the move are saved apart (each 0.4 s after its configure
    # event); on a busy machine the file can show the new size before the move.
    def settled():
        before = (saved(), window_geometry(small_screen, window))
        time.sleep(1.5)
        return before if before[0] and before == (saved(), window_geometry(small_screen, window)) else None

    frame, placed = wait_until(settled, 15, what="the saved frame")
    run.shell.stop()

    again = ShellRun(small_screen, bundle, lambda b, env: small_screen_shells(b, env))
    window = again.main_window()
    wait_until(lambda: window_geometry(small_screen, window) == placed, 15, what="the restored frame")
    assert (frame["width"], frame["height"]) == (920, 610)


STORAGE_PAGE = """
<script>
const visits = Number(localStorage.getItem('visits') || 0);
const cookie = (document.cookie.match(/visits=(\\d+)/) || [0, 'none'])[1];
localStorage.setItem('visits', visits + 1);
document.cookie = 'visits=' + (visits + 1) + '; max-age=3600; path=/';
fetch('/mark/storage?visits=' + visits + '&cookie=' + cookie);
</script>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_page_storage_and_cookies_outlive_the_process(desktop, bundle, start_shell):
    env = {"TOCKWISE_TEST_PORT": str(free_port())}
    first = ShellRun(desktop, bundle, start_shell, pages={"index.html": STORAGE_PAGE}, env=env)
    wait_until(lambda: first.log.requests("GET", "/mark/storage?visits=0&cookie=none"), 20, what="a first visit")
    time.sleep(0.5)
    first.shell.stop()
    os.remove(first.log.path)

    second = ShellRun(desktop, bundle, start_shell, pages={"index.html": STORAGE_PAGE}, env=env)
    wait_until(lambda: [r for r in second.log.records() if r.get("path", "").startswith("/mark/storage")], 20,
               what="a second visit")
    assert second.log.requests("GET", "/mark/storage?visits=1&cookie=1")
