"""What every desktop keeps, one table run on X11 (openbox), GNOME Shell, KWin
and sway, each on a desktop of its own: a switch of windows and a retitled
front window are written at once, with the application, title and window
number of the front window; closing the front window names the one behind it
at once, or no window when it was the last; and a frozen window manager or
compositor stops neither the heartbeat nor the shell.

The windows are the fixture application's, on the accessibility bus or off it
("quiet": then only the window system tells of them, and one switch is one
snapshot)."""

import os
import shutil
import signal
import time

import pytest

from capture_tools import EVENT_LATENCY, has_evidence, wait_for_snapshot
from harness import shell_starter, stop_every, wait_until
from session_drivers import DRIVERS

HEARTBEAT = 5.0
# The shell stops within this long of SIGTERM, whatever the desktop does.
STOP_BOUND = 3.0
QUIET = {"NO_AT_BRIDGE": "1"}
ALPHA = "Alpha - Tockwise Fixture"
BETA = "Beta - Tockwise Fixture"


@pytest.fixture(scope="module", params=list(DRIVERS))
def session(request):
    driver = DRIVERS[request.param]()
    try:
        yield driver
        assert driver.window_manager.poll() is None, f"the {driver.name} window manager ended during the tests"
    finally:
        driver.desktop.stop()


class Run:
    """One test's shell and windows on the session's desktop; the windows'
    numbers as the snapshots first name them (KWin's are known no sooner)."""

    def __init__(self, driver, folder):
        self.driver = driver
        self.folder = folder
        self.bundle = driver.new_bundle(folder)
        self.start, self.stop_shells = shell_starter(driver.desktop)
        self.apps = []
        self.shells = []
        self.windows = {}

    def app(self, title, quiet=False):
        app = self.driver.start_app("--no-password", "--title", title, env=QUIET if quiet else None)
        app.title = title
        app.title_source = "cg" if quiet else "window"
        self.apps.append(app)
        return app

    def shell(self):
        self.shells.append(self.start(self.bundle, "--helper-only"))
        return self.shells[-1]

    def snapshot(self, predicate, timeout=10, what="snapshot"):
        return wait_for_snapshot(self.bundle, predicate, timeout=timeout, what=what)

    def after_heartbeat(self):
        """The snapshot written just after a heartbeat: the next one is 5 s
        away, so one soon after was written for what the test does."""
        now = self.snapshot(lambda s: True)["sequence"]
        return self.snapshot(lambda s: s["sequence"] > now, timeout=HEARTBEAT + 3, what="a heartbeat")

    def started_with(self, app):
        """Starts the shell with `app` in front; answers the shell once the
        start-up snapshots are written."""
        shell = self.shell()

        def in_front():
            # A window the desktop shows after the activation may still take
            # the front from it (KWin's activation is not waited for): ask again.
            self.driver.activate(app)
            try:
                return self.snapshot(lambda s: s["pid"] == app.pid and s["sequence"] >= 4, timeout=3)
            except AssertionError:
                return None

        self.assert_front(app, wait_until(in_front, timeout=30, what=f"{app.title} in front"))
        return shell

    def assert_front(self, app, s):
        assert (s["pid"], s["app"], s["title"], s["title_source"]) == (
            app.pid, self.driver.fixture_app_name, app.title, app.title_source), s
        number = self.windows.setdefault(app.pid, app.window or s["window_id"])
        assert number != 0 and s["window_id"] == number, f"a window keeps its number: {s}"

    def close(self, app):
        """Closes the window as its title bar's button does; the fixture
        ends with its window."""
        self.driver.close(app)
        app.end_observed = True
        app.proc.wait(timeout=15)

    def finish(self):
        try:
            stop_every(self.apps)
        finally:
            self.stop_shells()
            # Kept with the test's own folder, which outlives a bundle elsewhere.
            for shell in self.shells:
                shutil.copy(shell.stderr_path, self.folder)
            self.driver.drop_bundle(self.bundle)


def assert_written_for(s, sent):
    assert s["context_changed_at"] >= sent, f"written on a heartbeat, not for the change: {s}"
    assert s["ts"] - sent < EVENT_LATENCY, f"written {s['ts'] - sent:.2f} s after the change"


def a_switch_is_written_at_once(run, quiet):
    first, second = run.app(ALPHA, quiet), run.app(BETA, quiet)
    shell = run.started_with(first)
    last = run.after_heartbeat()
    for app in (second, first, second, first):
        sent = time.time()
        run.driver.activate(app)
        # Coming to the front, an accessible window reports its own focus
        # moving in, and the one leaving may be heard first: snapshots of
        # their own. A quiet window's switch is the first thing written.
        s = run.snapshot(lambda s: s["sequence"] > last["sequence"] and (quiet or s["pid"] == app.pid), timeout=3,
                         what=f"the switch to {app.title}")
        run.assert_front(app, s)
        assert_written_for(s, sent)
        if not quiet:
            last = run.after_heartbeat()
            continue
        beat = run.snapshot(lambda b: b["sequence"] > s["sequence"], timeout=HEARTBEAT + 3, what="the heartbeat")
        written = f"{last}, then {s}, then {beat}"
        assert s["sequence"] == last["sequence"] + 1, f"one switch, one snapshot: {written}"
        assert beat["sequence"] == s["sequence"] + 1, f"one switch, one snapshot: {written}"
        assert beat["context_changed_at"] == s["context_changed_at"], f"a change came between: {written}"
        assert beat["ts"] - s["ts"] > HEARTBEAT - 1, f"not the heartbeat: {written}"
        run.assert_front(app, beat)
        last = beat
    assert run.windows[first.pid] != run.windows[second.pid]
    assert shell.proc.poll() is None, shell.stderr()


def a_new_title_is_written_at_once(run, quiet):
    app = run.app(ALPHA, quiet)
    shell = run.started_with(app)
    for title in ("Renamed Report", "Renamed Again"):
        before = run.after_heartbeat()["sequence"]
        sent = time.time()
        app.command(f"title {title}")
        # A snapshot under way may read the new title first, or the toolkit's
        # announcement come before the window system's: the change's own
        # snapshot follows, long before the heartbeat.
        s = run.snapshot(lambda s: s["sequence"] > before and s["title"] == title and s["context_changed_at"] >= sent,
                         timeout=3, what=f"the title {title!r}")
        assert s["sequence"] <= before + 2, s
        app.title = title
        run.assert_front(app, s)
        assert_written_for(s, sent)
    assert shell.proc.poll() is None, shell.stderr()


def closing_the_front_window_names_the_one_behind(run):
    behind = run.app("Behind - Tockwise Fixture")
    front = run.app("Front - Tockwise Fixture", quiet=True)
    # The one behind had the focus last: the desktop gives it back to it.
    run.driver.activate(behind)
    shell = run.started_with(front)
    before = run.after_heartbeat()["sequence"]
    sent = time.time()
    run.close(front)
    s = run.snapshot(lambda s: s["sequence"] > before and s["pid"] == behind.pid, timeout=3,
                     what="the window that was behind")
    run.assert_front(behind, s)
    assert_written_for(s, sent)
    assert shell.proc.poll() is None, shell.stderr()


def closing_the_last_window_names_none(run):
    app = run.app(ALPHA)
    shell = run.started_with(app)
    before = run.after_heartbeat()["sequence"]
    sent = time.time()
    run.close(app)
    s = run.snapshot(lambda s: s["sequence"] > before and s["pid"] == 0, timeout=3, what="no front window")
    assert (s["app"], s["bundle_id"], s["window_id"]) == ("unknown", "", 0), s
    assert not has_evidence(s), s
    assert_written_for(s, sent)
    assert shell.proc.poll() is None, shell.stderr()


def a_frozen_window_manager_stops_neither_the_heartbeat_nor_the_shell(run):
    app = run.app(ALPHA)
    shell = run.started_with(app)
    frozen = run.driver.window_manager
    os.kill(frozen.pid, signal.SIGSTOP)
    try:
        # What the window system said last still stands, beat after beat.
        beats = [run.after_heartbeat()]
        while len(beats) < 3:
            last = beats[-1]["sequence"]
            beats.append(run.snapshot(lambda s: s["sequence"] > last, timeout=HEARTBEAT + 3,
                                      what="a heartbeat beside the frozen window manager"))
        for beat in beats[1:]:
            if not run.driver.numbers_windows_when_frozen:
                assert beat["window_id"] in (0, run.windows[app.pid]), beat
                beat = {**beat, "window_id": run.windows[app.pid]}
            run.assert_front(app, beat)
        started = time.monotonic()
        shell.signal(signal.SIGTERM)
        assert shell.wait(timeout=10) == 0, shell.stderr()
        assert time.monotonic() - started < STOP_BOUND
    finally:
        os.kill(frozen.pid, signal.SIGCONT)


CONTRACTS = {
    "a switch between accessible windows": lambda run: a_switch_is_written_at_once(run, quiet=False),
    "a switch between quiet windows": lambda run: a_switch_is_written_at_once(run, quiet=True),
    "a new title of an accessible window": lambda run: a_new_title_is_written_at_once(run, quiet=False),
    "a new title of a quiet window": lambda run: a_new_title_is_written_at_once(run, quiet=True),
    "closing the front window": closing_the_front_window_names_the_one_behind,
    "closing the last window": closing_the_last_window_names_none,
    "a frozen window manager": a_frozen_window_manager_stops_neither_the_heartbeat_nor_the_shell,
}


@pytest.mark.parametrize("contract", list(CONTRACTS))
def test_session_keeps_the_contract(session, contract, tmp_path):
    run = Run(session, str(tmp_path))
    try:
        CONTRACTS[contract](run)
    finally:
        run.finish()
