"""Capture of LibreOffice Writer (GTK 3) on a small .odt made by the test, in
a fresh user profile: the title names the file, the window's menu bar is on
the application (its items never fill the excerpt), the document is the
focused role while the user clicks and types in it (Writer marks only the
paragraph with the caret as focused), and the body never enters the file."""

import time

from real_apps import (app_snapshot, assert_never_written, change_is_written, ending_leaves_the_helper_running,
                       real_apps, writer_argv)  # noqa: F401

BODY = "writer-body-never-captured"
# Items of the File menu that no toolbar shows.
MENU_ITEMS = ("Recent Documents", "Exit LibreOffice", "Printer Settings...")
# Inside the window, on the page below its text: a fresh profile opens an
# 800x600 window with the page from about (20, 150) to (725, 565).
PAGE_POINT = ("300", "350")


def test_writer_names_the_file_and_keeps_its_text_out(desktop, bundle, start_shell, real_apps, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    argv, env = writer_argv(desktop, tmp_path, BODY)
    app = real_apps("writer", argv, env=env)
    window = app.wait_for_window("report.odt - LibreOffice Writer", timeout=90)
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: "report.odt" in s["title"], timeout=20, what="Writer with the document")
    assert s["app"] == "LibreOffice Writer"
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert s["title"] == "report.odt - LibreOffice Writer"
    assert s["visible_excerpt"], "the toolbars are seen"
    for item in MENU_ITEMS:
        assert item not in s["visible_excerpt"]
    # The find bar takes the focus from the document; a click on the page
    # gives it back, a focus change that is written at once.
    searching = time.time()
    app.key("ctrl+f")
    app_snapshot(bundle, app, lambda s: s["captured_at"] > searching and s["focused_role"] != "AXTextArea",
                 what="Writer with the find bar focused")
    # Writer answers slowly: on a loaded machine a walk may end before it
    # reaches the document, and the next heartbeat's walk is waited for.
    change_is_written(bundle, app,
                      lambda: desktop.xdotool("mousemove", "--window", str(window), *PAGE_POINT, "click", "1"),
                      lambda s: s["focused_role"] == "AXTextArea", timeout=20)
    # Typing goes into the document, whose text is never read.
    desktop.xdotool("type", "--delay", "20", "typed-body")
    typed = time.time()
    app_snapshot(bundle, app, lambda s: s["captured_at"] > typed and s["focused_role"] == "AXTextArea", timeout=20,
                 what="Writer after typing, the document focused")
    assert_never_written(bundle, BODY, "typed-body", "second paragraph")

    ending_leaves_the_helper_running(bundle, shell, app, behind)
