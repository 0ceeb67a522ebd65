"""Capture of GTK windows that hold a long list: a flat box of labels and a
list box of rows, each too long for the toolkit to search through in time.
The snapshot still carries the window's evidence and the element that holds
the focus."""

import os
import select
import subprocess
import time

import pytest

from capture_tools import has_evidence, wait_for_snapshot
from harness import end_process, wait_until

LONG_LIST = os.path.join(os.environ.get("TOCKWISE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                         "tests", "support", "long_list_window.py")
COUNT = 5000


class LongList:
    """One run of the long-list window, in front."""

    def __init__(self, desktop, shape, count, shown):
        self.desktop = desktop
        self.proc = desktop.spawn(["/usr/bin/python3", LONG_LIST, shape, str(count), str(shown)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        words = self._line(60).split()
        assert words and words[0] == "ready", f"the long list did not start: {words}"
        self.window = words[1]
        desktop.xdotool("windowactivate", "--sync", self.window)
        wait_until(lambda: desktop.xdotool("getactivewindow") == self.window, timeout=10,
                   what="long list window active")

    @property
    def pid(self):
        return self.proc.pid

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.proc.stdout], [], [], remaining)[0]:
                raise AssertionError(f"the long list said nothing within {timeout}s")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError("the long list closed its output")
            line += chunk
        return line.decode().strip()

    def stop(self):
        problem = end_process(self.proc, "the long list", False)
        if problem:
            raise AssertionError(problem)


@pytest.fixture
def long_list(desktop):
    desktop.set_a11y_enabled(True)
    started = []

    def start(shape, shown=0):
        app = LongList(desktop, shape, COUNT, shown)
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


def list_snapshot(bundle, app, predicate, what):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s) and predicate(s),
                             timeout=20, what=what)


# Far beyond the entries a long list is looked through for: the entries in
# view are there, those scrolled out of view are not.
SCROLLED = [
    (0, "Entry 00001 of the long list | Entry 00002 of the long list", f"Entry {COUNT:05d}"),
    (3000, "Entry 03000 of the long list | Entry 03001 of the long list", "Entry 00001"),
]


@pytest.mark.parametrize("shown, in_view, scrolled_away", SCROLLED, ids=["at its start", "at entry 3000"])
def test_flat_box_of_labels_has_its_evidence_and_focus(bundle, start_shell, long_list, shown, in_view, scrolled_away):
    app = long_list("flat", shown)
    shell = start_shell(bundle, "--helper-only")
    s = list_snapshot(bundle, app, lambda s: s["focused_role"] != "", "the flat list's focus")
    assert s["focused_role"] == "AXScrollArea"
    assert (s["title"], s["title_source"]) == (f"Long list (flat, {COUNT})", "window")
    assert s["window_id"] == int(app.window)
    assert in_view in s["visible_excerpt"]
    assert scrolled_away not in s["visible_excerpt"]
    assert shell.proc.poll() is None, shell.stderr()


@pytest.mark.parametrize("shown, in_view, scrolled_away", SCROLLED, ids=["first row", "row 3000"])
def test_list_box_of_rows_has_its_evidence_and_focus(bundle, start_shell, long_list, shown, in_view, scrolled_away):
    app = long_list("rows", shown)
    shell = start_shell(bundle, "--helper-only")
    s = list_snapshot(bundle, app, lambda s: s["focused_role"] != "", "the focused row's focus")
    assert s["focused_role"] == "AXListItem"
    assert in_view in s["visible_excerpt"]
    assert scrolled_away not in s["visible_excerpt"]
    assert (s["title"], s["title_source"]) == (f"Long list (rows, {COUNT})", "window")
    assert shell.proc.poll() is None, shell.stderr()
