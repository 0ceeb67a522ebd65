"""Capture on a KDE Plasma (Wayland) session: headless KWin, the shell's own
KWin script reporting the windows, and AT-SPI for titles and evidence.

The front application, its pid, title, window number and evidence; the
window list when accessibility is off; only KWin may report; the prompt when
the script is missing, with AT-SPI standing in; the script gone from KWin once
the shell stops, in helper-only and in app mode; a KWin that restarts; gedit,
a real application; a program run by an interpreter named by its own app id,
as on every other desktop. Switches, caption changes, closed windows and a
frozen KWin are the session contracts' (test_session_contracts.py)."""

import os
import signal
import subprocess
import time

import dbus
import pytest

from backend_tools import place_test_backend
from capture_tools import (EVIDENCE_KEYS, FIXTURE_TITLE, INTERPRETED_APP_ID, INTERPRETED_APP_TITLE, FixtureApp,
                           InterpretedApp, assert_fixture_captured, has_evidence, wait_for_snapshot)
from harness import Shell, end_process, start_shell_fixture, wait_until
from kwin_session import KWinSession
from kwin_tools import kwin  # noqa: F401
from notification_daemon import NotificationDaemon

# Well under the 5-s heartbeat: a snapshot this soon after a change was
# written because of it.
EVENT_LATENCY = 1.5
SCRIPT_RESOURCE = os.path.join("Contents", "Resources", "tockwise-kwin-window-report.js")




@pytest.fixture
def a11y(kwin):
    kwin.set_a11y_enabled(True)
    yield kwin


start_shell = start_shell_fixture("kwin")


@pytest.fixture
def fixture_app(kwin):
    apps = []

    def start(*args, env=None):
        app = FixtureApp(kwin, *args, env=env)
        apps.append(app)
        kwin.activate(app.pid)
        return app

    yield start
    for app in apps:
        app.stop()


def snapshot_of(bundle, pid, predicate=lambda s: True, timeout=10, what="snapshot"):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == pid and predicate(s), timeout=timeout, what=what)


def after_heartbeat(bundle):
    """The sequence number just after a heartbeat: the next one is 5 s away, so
    a snapshot within the next second or so came from a change."""
    beat = wait_for_snapshot(bundle, lambda s: True)["sequence"]
    return wait_for_snapshot(bundle, lambda s: s["sequence"] > beat, timeout=8, what="heartbeat")["sequence"]


def test_front_window_application_title_number_and_evidence(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    shell = start_shell(bundle, "--helper-only")
    s = snapshot_of(bundle, app.pid, has_evidence, what="the fixture with its evidence")
    assert "desktop backend: KWin" in shell.stderr()
    assert_fixture_captured(s)
    assert s["window_id"] > 0
    assert (s["ax_trusted"], s["screen_recording_granted"]) == (True, True)
    assert s["visible_excerpt"].startswith("Details | Quarterly Planning Notes | Report body")
    assert s["evidence_sources"] == ["accessibility"]
    assert s["capture_confidence"] == pytest.approx(0.75)


def test_without_accessibility_the_window_list_names_and_numbers_the_window(kwin, bundle, start_shell, fixture_app):
    kwin.set_a11y_enabled(False)
    try:
        first = fixture_app("--no-password", "--title", "Quiet One", env={"NO_AT_BRIDGE": "1"})
        second = fixture_app("--no-password", "--title", "Quiet Two", env={"NO_AT_BRIDGE": "1"})
        start_shell(bundle, "--helper-only")
        seen = {}
        for app, title in [(second, "Quiet Two"), (first, "Quiet One"), (second, "Quiet Two")]:
            kwin.activate(app.pid)
            s = snapshot_of(bundle, app.pid, lambda s: s["sequence"] >= 4, what=title)
            assert s["ax_trusted"] is False
            assert (s["title"], s["title_source"]) == (title, "cg")
            assert s["screen_recording_granted"] is True
            assert not EVIDENCE_KEYS & s.keys()
            assert s["window_id"] > 0 and s["window_id"] == seen.setdefault(app.pid, s["window_id"])
        assert seen[first.pid] != seen[second.pid]
    finally:
        kwin.set_a11y_enabled(True)


def shell_bus_name(kwin, pid):
    bus = kwin.session_bus()
    driver = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    for name in driver.ListNames():
        if name.startswith(":") and int(driver.GetConnectionUnixProcessID(name)) == pid:
            if driver.NameHasOwner(name):
                try:
                    bus.call_blocking(name, "/com/tockwise/capture/KWin", "org.freedesktop.DBus.Introspectable",
                                      "Introspect", "", [], timeout=2)
                    return name
                except dbus.DBusException:
                    continue
    return None


def test_only_kwin_may_report_windows(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    shell = start_shell(bundle, "--helper-only")
    snapshot_of(bundle, app.pid, lambda s: s["sequence"] >= 4)
    name = wait_until(lambda: shell_bus_name(a11y, shell.pid), timeout=5, what="the shell's bus name")
    forged = ('{"reason":"activated","changed":"{x}","active":"{x}","windows":[{"id":"{x}",'
              '"caption":"Forged","resourceClass":"forged","pid":%d}]}' % os.getpid())
    with pytest.raises(dbus.DBusException) as refused:
        a11y.session_bus().call_blocking(name, "/com/tockwise/capture/KWin", "com.tockwise.capture.KWinReports",
                                         "Report", "s", [forged], timeout=5)
    assert refused.value.get_dbus_name() == "org.freedesktop.DBus.Error.AccessDenied"
    before = after_heartbeat(bundle)
    s = wait_for_snapshot(bundle, lambda s: s["sequence"] > before, timeout=8, what="the next heartbeat")
    assert (s["pid"], s["title"]) == (app.pid, FIXTURE_TITLE)


def test_without_the_script_the_prompt_says_what_is_missing_and_accessibility_stands_in(a11y, bundle, start_shell,
                                                                                       fixture_app):
    os.remove(os.path.join(bundle.app, SCRIPT_RESOURCE))
    notifications = NotificationDaemon(a11y)
    try:
        first = fixture_app("--no-password", "--title", "Alpha - Tockwise Fixture")
        second = fixture_app("--no-password", "--title", "Beta - Tockwise Fixture")
        shell = start_shell(bundle, "--helper-only")
        shown = wait_until(lambda: notifications.notifications(), timeout=5, what="the prompt")
        assert [n["summary"] for n in shown] == ["Tockwise Capture cannot see your windows"]
        assert "tockwise-kwin-window-report.js" in shown[0]["body"]
        assert "org.kde.KWin" in shown[0]["body"]
        assert "desktop backend: KWin" in shell.stderr()

        # AT-SPI's active frame names the application, its pid and title; no window number.
        s = snapshot_of(bundle, second.pid, lambda s: s["sequence"] >= 2 and has_evidence(s))
        assert (s["title"], s["title_source"], s["window_id"]) == ("Beta - Tockwise Fixture", "window", 0)
        assert s["screen_recording_granted"] is False
        before = after_heartbeat(bundle)
        sent = time.time()
        a11y.activate(first.pid)
        s = wait_for_snapshot(bundle, lambda s: s["sequence"] > before and s["pid"] == first.pid, timeout=3,
                              what="the switch")
        assert (s["title"], s["window_id"]) == ("Alpha - Tockwise Fixture", 0)
        assert s["ts"] - sent < EVENT_LATENCY
    finally:
        notifications.stop()


def test_the_script_leaves_kwin_when_the_shell_stops(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    for how in (signal.SIGTERM, signal.SIGINT):
        shell = start_shell(bundle, "--helper-only")
        snapshot_of(bundle, app.pid, lambda s: s["helper_pid"] == shell.pid and s["sequence"] >= 4)
        plugin = f"tockwise-capture-{shell.pid}"
        assert a11y.script_loaded(plugin)
        runtime = a11y.env["XDG_RUNTIME_DIR"]
        assert not [f for f in os.listdir(runtime) if f.startswith("tockwise-kwin-")], "KWin has read the copy"
        shell.signal(how)
        assert shell.wait() == 0
        assert not a11y.script_loaded(plugin)


def test_the_script_leaves_kwin_when_app_mode_ends_for_the_session_shutdown(a11y, bundle, start_shell, fixture_app):
    fixture_app("--no-password")
    # The test backend listens on a port of its own: the sample backend's fixed
    # one may be held by another test's at the same moment.
    place_test_backend(bundle)
    shell = start_shell(bundle)
    # The shell's own window comes to the front, numbered by KWin like any other.
    s = snapshot_of(bundle, shell.pid, lambda s: s["sequence"] >= 4, timeout=20, what="the shell's own window")
    assert (s["app"], s["title_source"]) == ("Tockwise Capture", "own_window")
    assert s["window_id"] > 0
    plugin = f"tockwise-capture-{shell.pid}"
    assert a11y.script_loaded(plugin)
    a11y.emit_prepare_for_shutdown(True)
    assert shell.wait(timeout=10) == 0
    assert not a11y.script_loaded(plugin)


def test_gedit_is_named_numbered_and_its_text_kept_out(a11y, bundle, start_shell, tmp_path):
    body = "gedit-body-line-never-captured"
    notes = tmp_path / "notes.txt"
    notes.write_text(body + "\nsecond line\n")
    gedit = a11y.spawn(["gedit", "--standalone", str(notes)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start_shell(bundle, "--helper-only")
        s = snapshot_of(bundle, gedit.pid, lambda s: "notes.txt" in s["title"] and has_evidence(s), timeout=30,
                        what="gedit on its file")
        assert s["app"] == "gedit"
        assert s["window_id"] > 0
        assert s["focused_role"] == "AXTextArea"
        assert body not in s["visible_excerpt"]
        with open(bundle.frontmost, "rb") as f:
            assert body.encode() not in f.read()
    finally:
        assert end_process(gedit, "gedit", False) is None


@pytest.fixture
def interpreted_app(a11y):
    app = InterpretedApp(a11y)
    try:
        a11y.activate(app.pid)
        yield app
    finally:
        app.stop()


def test_a_program_run_by_an_interpreter_is_named_by_its_app_id(a11y, bundle, start_shell, interpreted_app):
    # KWin's resource name for this window is the interpreter's file name,
    # whose desktop entry would name it; its app id names it, as on sway.
    start_shell(bundle, "--helper-only")
    s = snapshot_of(bundle, interpreted_app.pid, lambda s: s["title"] == INTERPRETED_APP_TITLE,
                    what="the program in front")
    assert (s["app"], s["bundle_id"]) == (INTERPRETED_APP_ID, "")
    assert s["window_id"] > 0


def test_a_restarted_kwin_gets_the_script_again(bundle):
    with KWinSession() as session:
        session.set_a11y_enabled(True)
        before = FixtureApp(session, "--no-password", "--title", "Before - Tockwise Fixture")
        shell = Shell(session, bundle, ["--helper-only"])
        try:
            snapshot_of(bundle, before.pid, lambda s: s["window_id"] > 0 and s["sequence"] >= 4)
            plugin = f"tockwise-capture-{shell.pid}"
            session.restart_kwin()
            before.end_observed = True  # it goes with its compositor
            after = FixtureApp(session, "--no-password", "--title", "After - Tockwise Fixture")
            try:
                s = snapshot_of(bundle, after.pid, lambda s: s["window_id"] > 0, what="a window of the new KWin")
                assert (s["title"], s["screen_recording_granted"]) == ("After - Tockwise Fixture", True)
                assert session.script_loaded(plugin)
            finally:
                after.stop()
        finally:
            shell.stop()
        assert not session.script_loaded(plugin)
