"""The GTK fixture applications of the capture tests, and snapshot helpers."""

import os
import select
import signal
import subprocess
import sys
import time

from harness import BUILD_DIR, end_process, wait_until

FIXTURE_APP = os.path.join(BUILD_DIR, "test-programs", "tockwise-fixture-app")
FIXTURE_TITLE = "Fixture Report - Tockwise Fixture"
FIXTURE_DOC = "/tmp/tockwise-fixture/report.txt"
FIXTURE_PASSWORD = "hunter2-secret-XYZ"

# Well under the 5-s heartbeat: a snapshot this soon after a change was
# written because of it.
EVENT_LATENCY = 1.5

FIXTURE_EXCERPT = " | ".join([
    "Details",                           # the selected tab comes first
    "Quarterly Planning Notes",          # then headings and documents
    "Report body",
    FIXTURE_TITLE,                       # then everything else, breadth-first
    "Plain label text",
    "beta",                              # only the selection of a text field
    "Close Panel",                       # its window-button help is left out
    "Overview",                          # the tab; its page is not on show
    "Details page content",
])

EVIDENCE_KEYS = {
    "focused_role", "selected_tab_or_item", "document_chat_email_page_title", "document_path_if_exposed", "url",
    "visible_excerpt", "evidence_sources", "capture_confidence", "evidence_fingerprint", "secure_excluded",
    "privacy_flags",
}


class FixtureApp:
    """One run of the fixture application; commands go to its standard input."""

    def __init__(self, desktop, *args, env=None):
        self.desktop = desktop
        self.proc = desktop.spawn([FIXTURE_APP, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.end_observed = False
        words = self._read_line(20).split()
        assert words and words[0] == "ready", f"fixture did not start: {words}"
        self.window = int(words[1])

    @property
    def pid(self):
        return self.proc.pid

    def _read_line(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.proc.stdout], [], [], remaining)[0]:
                raise AssertionError(f"fixture said nothing within {timeout}s")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError("fixture closed its output")
            line += chunk
        return line.decode().strip()

    def command(self, text):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()
        assert self._read_line(10).startswith("done"), f"fixture did not run {text!r}"

    def activate(self):
        self.desktop.xdotool("windowactivate", "--sync", str(self.window))
        wait_until(lambda: self.desktop.xdotool("getactivewindow") == str(self.window), timeout=10,
                   what="fixture window active")

    def end(self, how):
        """Ends the application the way a user or the system would: "term",
        "kill", or "close" (the window manager closes its only window)."""
        self.end_observed = True
        if how == "close":
            self.desktop.run(["wmctrl", "-i", "-c", hex(self.window)], check=True, timeout=15)
        else:
            self.proc.send_signal(signal.SIGTERM if how == "term" else signal.SIGKILL)
        self.proc.wait(timeout=15)

    def stop(self):
        problem = end_process(self.proc, "the fixture application", self.end_observed)
        if problem:
            raise AssertionError(problem)


# A GTK program run by an interpreter, as Python programs are: its app id is
# the program name it sets (argv[1]), its title argv[2]. Says "ready" once its
# window is up and ends on SIGTERM.
INTERPRETED_APP_SOURCE = r"""
import signal, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname(sys.argv[1])
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
window = Gtk.Window(title=sys.argv[2])
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
"""
INTERPRETED_APP_ID = "formfixture"
INTERPRETED_APP_TITLE = "Form Fixture"


class InterpretedApp:
    """One run of the interpreted program, with its window up."""

    def __init__(self, desktop):
        self.proc = desktop.spawn([sys.executable, "-c", INTERPRETED_APP_SOURCE, INTERPRETED_APP_ID,
                                   INTERPRETED_APP_TITLE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            ready = select.select([self.proc.stdout], [], [], 20)[0] and self.proc.stdout.readline().strip()
            assert ready == b"ready", "the interpreted program put up no window"
        except BaseException:
            self.stop()
            raise

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        problem = end_process(self.proc, "the interpreted program", False)
        if problem:
            raise AssertionError(problem)


def running_snapshot(bundle, predicate=lambda s: True):
    s = bundle.read_frontmost()
    return s if s and s.get("permission_phase") == "running" and predicate(s) else None


def wait_for_snapshot(bundle, predicate, timeout=10, what="snapshot"):
    try:
        return wait_until(lambda: running_snapshot(bundle, predicate), timeout=timeout, interval=0.02, what=what)
    except AssertionError as error:
        # The predicate's "None" says nothing; the record it refused says why.
        raise AssertionError(f"{error}; the last record: {bundle.read_frontmost()!r}") from None


def assert_fixture_captured(s):
    """The fixture application's record as every desktop captures it: its
    name, its window's title, the focused field, the selected tab and the
    document it shows."""
    assert (s["app"], s["bundle_id"]) == ("tockwise-fixture-app", "")
    assert (s["title"], s["title_source"]) == (FIXTURE_TITLE, "window")
    assert s["focused_role"] == "AXTextField"
    assert s["selected_tab_or_item"] == "Details"
    assert s["document_path_if_exposed"] == FIXTURE_DOC


def has_evidence(s):
    return EVIDENCE_KEYS <= s.keys()
