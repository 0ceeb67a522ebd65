"""GNOME Wayland with the project's Shell extension installed but not
enabled: the window list does not answer, so Screen Recording is not granted;
the prompt says the extension must be enabled and comes once per signing
identity; capture falls back to AT-SPI's active frame (no window ids); and
only the prompt's action, chosen by the user, enables the extension, through
GNOME's own extension interface."""

import time

import pytest

from capture_tools import EVENT_LATENCY, FIXTURE_TITLE, has_evidence, wait_for_snapshot
from gnome_session import EXTENSION_UUID, GnomeNotifications
from gnome_tools import Gedit, WaylandFixture, fixture_app, gnome_session  # noqa: F401
from harness import start_shell_fixture, wait_until
from permission_tools import ledger_path, read_ledger, start_up

EXTENSION_ACTION = {"enable-extension": "Enable the extension"}


@pytest.fixture(scope="module")
def gnome():
    session = gnome_session(extension_enabled=False)
    try:
        session.notifications = GnomeNotifications(session)
        yield session
    finally:
        session.stop()


start_shell = start_shell_fixture("gnome")


def extension_prompts(gnome):
    return [n for n in gnome.notifications.notifications() if n["actions"] == EXTENSION_ACTION]


def test_probe_says_not_granted_and_the_prompt_comes_once_per_identity(gnome, bundle, start_shell, fixture_app):
    shown_before = len(extension_prompts(gnome))
    shell, records = start_up(bundle, start_shell)
    assert "tockwise-capture: desktop backend: GNOME Shell" in shell.stderr()
    assert records[-1]["screen_recording_granted"] is False
    assert records[-1]["ax_trusted"] is True
    assert set(read_ledger(bundle)) == {"screen_recording"}

    prompts = wait_until(lambda: len(extension_prompts(gnome)) == shown_before + 1 and extension_prompts(gnome),
                         timeout=5, what="the extension prompt")
    prompt = prompts[-1]
    assert prompt["app_name"] == "TockWise Time Tracker"
    assert "GNOME Shell extension" in prompt["summary"]
    assert "Tockwise Capture window list" in prompt["body"]
    assert "next login" in prompt["body"]
    assert prompt["expire_timeout"] == 0, "a prompt with an action stays until answered"
    shell.stop()

    with open(ledger_path(bundle), "rb") as f:
        ledger = f.read()
    shell, records = start_up(bundle, start_shell)
    assert records[-1]["screen_recording_granted"] is False
    time.sleep(1.0)
    assert len(extension_prompts(gnome)) == shown_before + 1, "the same build prompts once"
    with open(ledger_path(bundle), "rb") as f:
        assert f.read() == ledger
    assert gnome.extension_state() != 1, "the shell never enables the extension by itself"


def test_capture_falls_back_to_the_active_frame(gnome, bundle, start_shell, fixture_app, tmp_path):
    notes = tmp_path / "fallback.txt"
    notes.write_text("fallback\n")
    gedit = Gedit(gnome, notes)
    try:
        fixture_app.activate()
        start_shell(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == fixture_app.pid and s["sequence"] >= 4,
                              what="the fixture from its active frame")
        assert (s["app"], s["window_id"]) == ("tockwise-fixture-app", 0)
        assert (s["title"], s["title_source"]) == (FIXTURE_TITLE, "window")
        assert s["screen_recording_granted"] is False
        assert has_evidence(s) and s["focused_role"] == "AXTextField"

        for app in (gedit, fixture_app):
            time.sleep(0.5)
            sent = time.time()
            app.activate()
            s = wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and s["ts"] > sent, timeout=5,
                                  what=f"the switch to pid {app.pid}")
            assert s["window_id"] == 0
            assert s["context_changed_at"] >= sent and s["ts"] - sent < EVENT_LATENCY
        gedit.activate()
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == gedit.pid, what="gedit in front")
        assert "fallback.txt" in s["title"] and s["app"] not in ("", "unknown")
    finally:
        gedit.stop()


def test_only_the_users_choice_enables_the_extension_through_gnome(gnome, bundle, start_shell, fixture_app):
    shown_before = len(extension_prompts(gnome))
    start_up(bundle, start_shell)
    prompt = wait_until(lambda: len(extension_prompts(gnome)) > shown_before and extension_prompts(gnome)[-1],
                        timeout=5, what="the extension prompt")
    try:
        assert gnome.notifications.on_screen(prompt["id"])
        gnome.notifications.emit_action(prompt["id"], "default")
        gnome.notifications.emit_action(prompt["id"] + 100, "enable-extension")
        time.sleep(1.0)
        assert not gnome.window_list_running(), "only our action on our notification counts"

        assert gnome.notifications.choose(prompt["id"], "Enable the extension")
        wait_until(gnome.window_list_running, timeout=10, what="the extension enabled")
        assert gnome.extension_state() == 1
        assert EXTENSION_UUID in gnome.run(["gsettings", "get", "org.gnome.shell", "enabled-extensions"],
                                           capture_output=True, text=True).stdout
        # Its window ids show up in the next snapshot, without a restart.
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == fixture_app.pid and s["window_id"] != 0,
                              timeout=10, what="the window id from the extension")
        assert s["window_id"] == fixture_app.window
        assert s["screen_recording_granted"] is True
    finally:
        gnome.extensions().DisableExtension(EXTENSION_UUID)
        wait_until(lambda: not gnome.window_list_running(), timeout=10, what="the extension disabled again")
