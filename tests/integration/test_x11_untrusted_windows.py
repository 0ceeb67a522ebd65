"""What a window says of itself is believed only as far as the X server
vouches for it: its owner comes from the server (X-Resource), a title with
bad bytes keeps its own words, the texts a window sets are bounded, and a
window manager that ended leaves no front window behind."""

import pytest

from capture_tools import FixtureApp, has_evidence, wait_for_snapshot
from harness import desktop_fixture, end_process, start_shell_fixture, stop_every
from x11_tools import Terminals

MAX_TEXT_BYTES = 4096


@pytest.fixture
def terminals(desktop):
    t = Terminals(desktop)
    yield t
    problems = [end_process(proc, "xterm", False) for proc in t.procs]
    assert not any(problems), problems


def front_snapshot(bundle, pid, predicate=lambda s: True, timeout=8):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == pid and predicate(s), timeout=timeout,
                             what=f"pid {pid} in front")


def test_a_window_that_claims_another_process_is_its_own(desktop, bundle, start_shell, terminals):
    desktop.set_a11y_enabled(True)
    other = FixtureApp(desktop)
    try:
        forger, window = terminals.start("tockwise-forger")
        terminals.set_property(window, "_NET_WM_PID", "32c", str(other.pid))
        terminals.activate(window)
        start_shell(bundle, "--helper-only")
        s = front_snapshot(bundle, forger.pid)
        assert s["window_id"] == int(window)
        assert s["app"] == "XTerm" and not has_evidence(s), "nothing read from the claimed process's tree"
        other.activate()
        front_snapshot(bundle, other.pid, has_evidence)
    finally:
        stop_every([other])


@pytest.mark.parametrize("value, fmt, title", [
    (b"Bad \xff\xfe title", "8u", "Bad \ufffd\ufffd title"),
    ("\u00e9t\u00e9 " * 3000, "8u", None),
], ids=["invalid UTF-8", "longer than the bound"])
def test_window_texts_are_repaired_and_bounded(bundle, start_shell, terminals, value, fmt, title):
    # The same process's other window has a title to borrow.
    sibling, _ = terminals.start("tockwise-sibling")
    proc, window = terminals.start("tockwise-texts")
    terminals.set_property(window, "_NET_WM_NAME", fmt, value)
    terminals.remove_property(window, "WM_NAME")
    terminals.activate(window)
    start_shell(bundle, "--helper-only")
    s = front_snapshot(bundle, proc.pid, lambda s: s["window_id"] == int(window))
    raw = s["title"].encode("utf-8")
    if title is not None:
        assert s["title"] == title
    else:
        assert len(raw) <= MAX_TEXT_BYTES and value.startswith(s["title"]) and len(s["title"]) > 1000
    assert "tockwise-sibling" not in s["title"]


def test_a_class_name_is_bounded(desktop, bundle, start_shell):
    # An application without a desktop entry is named after its class.
    app = FixtureApp(desktop)
    try:
        desktop.xdotool("set_window", "--class", "K" * 30000, str(app.window))
        app.activate()
        start_shell(bundle, "--helper-only")
        s = front_snapshot(bundle, app.pid)
        assert s["app"].startswith("KKKK") and len(s["app"]) < MAX_TEXT_BYTES
    finally:
        stop_every([app])


# The window manager is ended on a desktop of this test's own.
own_desktop = desktop_fixture("own_desktop", scope="function")
start_own_shell = start_shell_fixture("own_desktop", name="start_own_shell")


def test_a_window_manager_that_ended_leaves_no_front_window(own_desktop, bundle, start_own_shell):
    terminals = Terminals(own_desktop)
    proc, window = terminals.start("tockwise-left-behind")
    terminals.activate(window)
    start_own_shell(bundle, "--helper-only")
    front_snapshot(bundle, proc.pid)
    own_desktop.stop_window_manager()
    s = wait_for_snapshot(bundle, lambda s: s["pid"] == 0, timeout=8, what="no front window")
    assert (s["app"], s["window_id"]) == ("unknown", 0)
    assert end_process(proc, "xterm", False) is None, "the window outlives its window manager"
