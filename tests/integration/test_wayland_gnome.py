"""Capture on GNOME Wayland with the project's Shell extension enabled: native
Wayland clients in front are recorded with the extension's window id, their
process, title and evidence; and the shell's own window, native on Wayland
too, is its own. Switches, new titles, closed and frozen windows are the
session contracts' (test_session_contracts.py)."""

import time

import pytest

from capture_tools import FIXTURE_EXCERPT, FIXTURE_TITLE, assert_fixture_captured, has_evidence, wait_for_snapshot
from gnome_tools import Gedit, WaylandFixture, extension_window, gnome_session
from harness import start_shell_fixture, stop_every, wait_until
from shell_tools import QUESTION, QUIT_ITEM, WINDOW_TITLE, ShellRun, assert_close_question, atspi, no_dialog

BODY = "gedit-body-line-never-captured"


@pytest.fixture(scope="module")
def gnome():
    session = gnome_session()
    try:
        yield session
    finally:
        session.stop()


start_shell = start_shell_fixture("gnome")


@pytest.fixture
def apps(gnome):
    started = []

    def start(kind, *args):
        app = kind(gnome, *args)
        started.append(app)
        return app

    yield start
    stop_every(started)


def front_snapshot(bundle, app, predicate=lambda s: True, timeout=10):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and predicate(s), timeout=timeout,
                             what=f"snapshot of pid {app.pid}")


def test_native_fixture_in_front_is_recorded_with_the_extensions_window_id(gnome, bundle, start_shell, apps):
    app = apps(WaylandFixture, "--no-password")
    app.activate()
    shell = start_shell(bundle, "--helper-only")
    s = front_snapshot(bundle, app, has_evidence)
    assert "tockwise-capture: desktop backend: GNOME Shell" in shell.stderr()
    assert s["window_id"] == app.window == gnome.focused_window()
    listed = extension_window(gnome, app.window)
    assert (int(listed["pid"]), str(listed["title"])) == (app.pid, FIXTURE_TITLE)
    assert next(w for w in gnome.windows() if w["id"] == app.window)["wayland"] is True
    assert_fixture_captured(s)
    assert (s["ax_trusted"], s["screen_recording_granted"]) == (True, True)
    # GTK draws its own title bar on Wayland, whose Close button joins the
    # excerpt, and the field's selection does not survive the focus arriving
    # from the compositor; everything else comes in the same order as on X11.
    expected = [part for part in FIXTURE_EXCERPT.split(" | ") if part != "beta"]
    assert [part for part in s["visible_excerpt"].split(" | ") if part in expected] == expected
    assert "unselected entry text" not in s["visible_excerpt"]
    assert "close the panel" not in s["visible_excerpt"]
    assert s["capture_confidence"] == pytest.approx(0.75)


def test_gedit_is_named_by_its_desktop_entry_and_keeps_its_text_out(gnome, bundle, start_shell, apps, tmp_path):
    notes = tmp_path / "notes.txt"
    notes.write_text(BODY + "\nsecond line\n")
    app = apps(Gedit, notes)
    app.activate()
    start_shell(bundle, "--helper-only")
    s = front_snapshot(bundle, app, lambda s: has_evidence(s) and s["focused_role"] == "AXTextArea")
    assert s["bundle_id"] == "org.gnome.gedit"
    assert s["app"] and s["app"] != "unknown"
    assert s["window_id"] == app.window
    assert "notes.txt" in s["title"] and s["title_source"] == "window"
    with open(bundle.frontmost, "rb") as f:
        assert BODY.encode() not in f.read()


def own_window(gnome, run):
    def find():
        return next((w for w in gnome.windows() if w["pid"] == run.shell.pid and w["title"] == WINDOW_TITLE), None)
    return wait_until(find, 20, what="the shell's window")


def test_the_shells_own_wayland_window_is_its_own(gnome, bundle, start_shell, apps):
    behind = apps(WaylandFixture, "--no-password")
    behind.activate()
    run = ShellRun(gnome, bundle, start_shell)
    run.wait_for_page("/")
    window = own_window(gnome, run)
    assert window["wayland"] is True, "the window is a native Wayland client"
    gnome.activate(window["id"])
    activated = time.time()
    s = wait_for_snapshot(bundle, lambda s: s["pid"] == run.shell.pid and s["ts"] > activated, what="the shell")
    assert (s["app"], s["bundle_id"]) == ("Tockwise Capture", "com.tockwise.capture")
    assert (s["title"], s["title_source"]) == ("Tockwise Capture", "own_window")
    assert s["window_id"] == window["id"]
    assert not has_evidence(s) and "visible_excerpt" not in s

    behind.activate()
    s = front_snapshot(bundle, behind, timeout=5)
    assert s["window_id"] == behind.window



def choose_quit_through_accessibility(gnome, run, window):
    # As a screen reader chooses it: the item's action, with its menu closed.
    assert atspi(gnome, "menu", run.shell.pid, QUIT_ITEM) == {"chosen": True}


CLOSE_ROUTES = {
    "the menu's Ctrl+Q": lambda gnome, run, window: gnome.press_keys("Control_L", "q"),
    "the title bar's close button": lambda gnome, run, window: gnome.close_window(window),
    "the menu item, chosen through accessibility": choose_quit_through_accessibility,
}


def ask_to_close(gnome, run, window, route):
    """Takes the close route and waits for the question to hold the keyboard.
    The Shell focuses the dialog as it maps it, but GTK marks the focused
    button only once the focus has reached the client, a moment after the
    dialog reads as showing."""
    gnome.activate(window)
    CLOSE_ROUTES[route](gnome, run, window)
    pid = run.shell.pid
    wait_until(lambda: any(d["focused"] for d in atspi(gnome, "find", pid, QUESTION)), 15,
               what="the question to take the keyboard focus")
    assert_close_question(gnome, pid)
    assert gnome.transient_for(gnome.focused_window()) == window, "the Shell's focus is on the window's dialog"


@pytest.mark.parametrize("route", list(CLOSE_ROUTES))
def test_without_a_status_bar_the_window_keeps_the_close_route(gnome, bundle, start_shell, route):
    # GNOME Shell has no StatusNotifierItem host of its own.
    assert not gnome.session_bus().name_has_owner("org.kde.StatusNotifierWatcher")
    run = ShellRun(gnome, bundle, start_shell)
    run.wait_for_page("/")
    window = own_window(gnome, run)["id"]
    pid = run.shell.pid

    # Return on the keyboard, as the user presses it, keeps recording.
    ask_to_close(gnome, run, window, route)
    gnome.press_keys("Return")
    wait_until(lambda: no_dialog(gnome, pid), 10, what="the question to go after Return")
    assert any(w["id"] == window for w in gnome.windows()), "the window stays"
    assert run.shell.proc.poll() is None
    assert run.log.quit_requests() == []

    ask_to_close(gnome, run, window, route)
    assert atspi(gnome, "press", pid, QUESTION, "Close App") == {"pressed": True}
    assert run.shell.wait(timeout=10) == 0
    assert len(run.log.quit_requests()) == 1
