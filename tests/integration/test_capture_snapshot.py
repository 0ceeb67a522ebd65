"""Capture of a real application through the accessibility bus: the fixture
application's window number, title and evidence in frontmost.json, the
password that never reaches the file, changes inside the application that
the observer turns into a snapshot at once, and xterm, which is not on the
accessibility bus at all."""

import subprocess
import time

import pytest

from capture_tools import (EVENT_LATENCY, EVIDENCE_KEYS, FIXTURE_DOC, FIXTURE_EXCERPT, FIXTURE_PASSWORD, FIXTURE_TITLE,
                           FixtureApp, has_evidence, wait_for_snapshot)
from harness import end_process, wait_until


@pytest.fixture
def a11y(desktop):
    desktop.set_a11y_enabled(True)
    yield desktop


@pytest.fixture
def fixture_app(a11y):
    apps = []

    def start(*args):
        app = FixtureApp(a11y, *args)
        apps.append(app)
        app.activate()
        return app

    yield start
    for app in apps:
        app.stop()


def fixture_snapshot(bundle, app, predicate=lambda s: True, timeout=10):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s) and predicate(s),
                             timeout=timeout, what="snapshot of the fixture")


def test_fixture_snapshot_holds_its_window_title_and_evidence(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    s = fixture_snapshot(bundle, app)
    assert s["window_id"] == int(a11y.xdotool("getactivewindow")) == app.window
    assert (s["title"], s["title_source"]) == (FIXTURE_TITLE, "window")
    assert s["ax_trusted"] is True
    assert s["focused_role"] == "AXTextField"
    assert s["selected_tab_or_item"] == "Details"
    assert s["document_path_if_exposed"] == FIXTURE_DOC
    assert (s["document_chat_email_page_title"], s["url"]) == ("", "")
    assert s["visible_excerpt"] == FIXTURE_EXCERPT
    assert "close the panel" not in s["visible_excerpt"]
    assert "unselected entry text" not in s["visible_excerpt"]
    assert s["evidence_sources"] == ["accessibility"]
    # excerpt, selected item and focused role; the path does not count
    assert s["capture_confidence"] == pytest.approx(0.75)
    assert (s["secure_excluded"], s["privacy_flags"]) == (False, [])


def test_password_field_withholds_the_excerpt_and_never_reaches_the_file(a11y, bundle, start_shell, fixture_app):
    app = fixture_app()
    app.command("focus password")
    start_shell(bundle, "--helper-only")
    s = fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 4)
    assert (s["secure_excluded"], s["privacy_flags"]) == (True, ["secure_field"])
    assert s["visible_excerpt"] == ""
    assert s["focused_role"] == "AXSecureTextField"
    assert s["evidence_sources"] == ["accessibility"]
    with open(bundle.frontmost, "rb") as f:
        raw = f.read()
    assert FIXTURE_PASSWORD.encode() not in raw
    assert b"hunter2" not in raw


def test_another_document_path_and_a_web_address(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password", "--doc", "https://example.com/board")
    start_shell(bundle, "--helper-only")
    s = fixture_snapshot(bundle, app)
    assert (s["url"], s["document_path_if_exposed"]) == ("https://example.com/board", "")
    assert s["capture_confidence"] == pytest.approx(0.85)
    app.command("doc Team Notes")
    s = fixture_snapshot(bundle, app, lambda s: s["document_chat_email_page_title"] == "Team Notes")
    assert s["url"] == ""


def test_changes_inside_the_application_are_written_at_once(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 4)
    # Twice each: the observer is rebuilt on every snapshot and keeps reporting.
    # From no focus at all, what gains it is the only news of the move.
    for target, role in [("close", "AXButton"), ("doc", "AXDocument"), ("none", ""), ("plain", "AXTextField"),
                         ("close", "AXButton")]:
        sent = time.time()
        app.command(f"focus {target}")
        s = fixture_snapshot(bundle, app, lambda s: s["focused_role"] == role and s["context_changed_at"] >= sent,
                             timeout=5)
        assert s["ts"] - sent < EVENT_LATENCY


def test_heartbeats_after_a_focus_move_record_what_the_move_did(a11y, bundle, start_shell, fixture_app):
    # Nothing happens between the move's snapshot and the heartbeats, so
    # they must record the same focus and evidence, read afresh or not.
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 4)
    for target, role in [("doc", "AXDocument"), ("close", "AXButton")]:
        sent = time.time()
        app.command(f"focus {target}")
        fixture_snapshot(bundle, app, lambda s: s["focused_role"] == role and s["context_changed_at"] >= sent,
                         timeout=5)
        time.sleep(0.5)  # the move's events come in a few steps, each written
        moved = fixture_snapshot(bundle, app)
        beat = fixture_snapshot(bundle, app, lambda s: s["sequence"] > moved["sequence"], timeout=8)
        assert beat["context_changed_at"] == moved["context_changed_at"], "a change came between them"
        assert {k: beat.get(k) for k in EVIDENCE_KEYS} == {k: moved.get(k) for k in EVIDENCE_KEYS}


def test_a_window_back_in_front_records_the_focus_it_gives_back(a11y, bundle, start_shell, fixture_app):
    # Its toolkit gives the focus back a frame after the window is active
    # again, and may move it while the window is away: what holds it once the
    # window is back must reach the record at once, each time.
    # The large tree's repaint after each activation holds that back longest.
    app = fixture_app("--no-password", "--large", "3000")
    term = a11y.spawn(["xterm", "-name", "tockwise-away-term", "-T", "away"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        away = wait_until(lambda: a11y.xdotool("search", "--onlyvisible", "--classname", "^tockwise-away-term$"),
                          timeout=15, what="xterm window").splitlines()[0]
        app.activate()
        start_shell(bundle, "--helper-only")
        fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 4 and s["focused_role"] == "AXTextField")
        for moved_away, role in [(None, "AXTextField"), ("close", "AXButton"), (None, "AXButton"),
                                 ("plain", "AXTextField"), (None, "AXTextField")]:
            a11y.xdotool("windowactivate", "--sync", away)
            wait_for_snapshot(bundle, lambda s: s["pid"] == term.pid, timeout=5, what="xterm in front")
            if moved_away:
                app.command(f"focus {moved_away}")
            sent = time.time()
            app.activate()
            s = fixture_snapshot(bundle, app, lambda s: s["focused_role"] == role and s["ts"] >= sent, timeout=5)
            assert s["ts"] - sent < EVENT_LATENCY, f"{role} came back only with a heartbeat"
    finally:
        problem = end_process(term, "the xterm", False)
    assert problem is None, problem


def test_an_untitled_window_takes_its_title_from_the_focus_only_while_it_holds_one(a11y, bundle, start_shell,
                                                                                  fixture_app):
    # Losing the focus is announced by the element that loses it: the search
    # for the focus must then answer none, not the element it found before.
    app = fixture_app("--no-password")
    app.command("title ")
    start_shell(bundle, "--helper-only")
    for target, source in [("close", "focused"), ("none", "tree"), ("close", "focused"), ("none", "tree")]:
        app.command(f"focus {target}")
        s = fixture_snapshot(bundle, app, lambda s: s["title_source"] == source, timeout=5)
        assert (s["title"] == "Close Panel") == (source == "focused"), s["title"]


def test_selecting_another_tab_is_written_at_once(a11y, bundle, start_shell, fixture_app):
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 4)
    sent = time.time()
    app.command("tab 0")
    s = fixture_snapshot(bundle, app, lambda s: s["selected_tab_or_item"] == "Overview", timeout=5)
    assert s["context_changed_at"] >= sent
    assert s["ts"] - sent < EVENT_LATENCY
    assert s["visible_excerpt"].startswith("Overview | ")


def test_an_element_replaced_after_a_snapshot_read_it_leaves_the_next(a11y, bundle, start_shell, fixture_app):
    # Each snapshot asks first what the one before it read: a label destroyed
    # since must not come back, and the one in its place must come in.
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    before = fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 3)
    assert "Plain label text" in before["visible_excerpt"]
    app.command("replace Label put in its place")
    s = fixture_snapshot(bundle, app, lambda s: "Label put in its place" in s["visible_excerpt"], timeout=8)
    assert s["visible_excerpt"] == before["visible_excerpt"].replace("Plain label text", "Label put in its place")
    beat = fixture_snapshot(bundle, app, lambda later: later["sequence"] > s["sequence"], timeout=8)
    assert beat["visible_excerpt"] == s["visible_excerpt"]


def test_a_document_replaced_or_no_longer_one_leaves_the_record(a11y, bundle, start_shell, fixture_app):
    # The search for documents is carried from one snapshot to the next while
    # the application announces no change of its tree or of a role.
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 3 and s["document_path_if_exposed"] == FIXTURE_DOC)
    other = "/tmp/tockwise-fixture/other.txt"
    app.command(f"redoc {other}")
    fixture_snapshot(bundle, app, lambda s: s["document_path_if_exposed"] == other, timeout=8)
    app.command("doc-role panel")
    s = fixture_snapshot(bundle, app, lambda s: s["document_path_if_exposed"] == "", timeout=8)
    beat = fixture_snapshot(bundle, app, lambda later: later["sequence"] > s["sequence"], timeout=8)
    assert beat["document_path_if_exposed"] == ""
    app.command("doc-role document")
    fixture_snapshot(bundle, app, lambda s: s["document_path_if_exposed"] == other, timeout=8)


def test_a_text_changed_without_an_event_is_read_anew_at_the_next_heartbeat(a11y, bundle, start_shell, fixture_app):
    # Each snapshot asks in its first round trip for the text the last one
    # read, as far as it read it: the answer must be today's, whether the
    # text kept its length or not.
    app = fixture_app("--no-password")
    start_shell(bundle, "--helper-only")
    s = fixture_snapshot(bundle, app, lambda s: s["sequence"] >= 3)
    assert " | beta | " in s["visible_excerpt"]
    for text, selection, shown in [("alpha BETA gamma", "6 10", "BETA"), ("alpha beta gammas", "11 17", "gammas"),
                                   ("alpha beta gamma", "6 10", "beta")]:
        app.command(f"entry selected {text}")
        app.command(f"select selected {selection}")
        s = fixture_snapshot(bundle, app, lambda s: f" | {shown} | " in s["visible_excerpt"], timeout=8)
        beat = fixture_snapshot(bundle, app, lambda later: later["sequence"] > s["sequence"], timeout=8)
        assert beat["visible_excerpt"] == s["visible_excerpt"]


def test_shown_children_far_into_a_long_list_keep_their_place(a11y, bundle, start_shell):
    # 150 hidden labels, then two shown ones: the children are listed a page
    # at a time, and the shown ones are on the third page.
    app = FixtureApp(a11y, "--no-password", "--hidden", "150")
    try:
        app.activate()
        start_shell(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s))
        assert "Close Panel | Past the hidden labels | Last of the row | Overview" in s["visible_excerpt"]
        assert "Hidden" not in s["visible_excerpt"]
    finally:
        app.stop()


def test_xterm_is_captured_through_the_window_list(a11y, bundle, start_shell):
    proc = a11y.spawn(["xterm", "-name", "tockwise-capture-term", "-T", "Build log - xterm"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_until(lambda: a11y.xdotool("search", "--onlyvisible", "--classname", "^tockwise-capture-term$"),
                            timeout=15, what="xterm window").splitlines()[0]
        a11y.xdotool("windowactivate", "--sync", window)
        start_shell(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == proc.pid and s["sequence"] >= 4, what="xterm in front")
        assert s["window_id"] == int(a11y.xdotool("getactivewindow")) == int(window)
        assert (s["title"], s["title_source"]) == ("Build log - xterm", "cg")
        assert s["ax_trusted"] is True
        assert not EVIDENCE_KEYS & s.keys(), "xterm has no accessibility element"
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def test_the_accessibility_switch_turned_while_running_is_in_the_next_record(a11y, bundle, start_shell):
    # xterms are on no accessibility bus, so only the switch decides ax_trusted.
    terms = [a11y.spawn(["xterm", "-name", f"tockwise-switch-{i}", "-T", f"switch {i}"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(2)]
    try:
        windows = [wait_until(lambda i=i: a11y.xdotool("search", "--onlyvisible", "--classname",
                                                       f"^tockwise-switch-{i}$"),
                              timeout=15, what="xterm window").splitlines()[0] for i in range(2)]
        a11y.xdotool("windowactivate", "--sync", windows[0])
        # The helper asks the switch in its first snapshot and again only 10 s
        # after that: a record before then shows a turn only by its announcement.
        # The bound is that, not the latency of one record, which a busy disk
        # can stretch past a second (the record replaces the file by a rename).
        unasked_until = time.monotonic() + 9.5
        start_shell(bundle, "--helper-only")
        wait_for_snapshot(bundle, lambda s: s["pid"] == terms[0].pid and s["ax_trusted"] is True,
                          what="an xterm in front")
        for enabled, term, window in [(False, terms[1], windows[1]), (True, terms[0], windows[0])]:
            a11y.set_a11y_enabled(enabled)
            time.sleep(0.3)
            a11y.xdotool("windowactivate", "--sync", window)
            s = wait_for_snapshot(bundle, lambda s: s["pid"] == term.pid,
                                  timeout=max(0.0, unasked_until - time.monotonic()),
                                  what=f"the switch {'on' if enabled else 'off'}, another xterm in front")
            assert s["ax_trusted"] is enabled
    finally:
        a11y.set_a11y_enabled(True)
        for term in terms:
            term.terminate()
            term.wait(timeout=10)


def test_without_accessibility_the_window_still_comes_from_the_window_list(desktop, bundle, start_shell):
    desktop.set_a11y_enabled(False)
    app = FixtureApp(desktop, "--no-password", env={"NO_AT_BRIDGE": "1"})
    try:
        app.activate()
        start_shell(bundle, "--helper-only")
        s = wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and s["sequence"] >= 4)
        assert s["ax_trusted"] is False
        assert s["window_id"] == app.window
        assert (s["title"], s["title_source"]) == (FIXTURE_TITLE, "cg")
        assert not EVIDENCE_KEYS & s.keys()
    finally:
        app.stop()
        desktop.set_a11y_enabled(True)
