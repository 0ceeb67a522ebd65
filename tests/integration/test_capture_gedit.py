"""Capture of gedit on a text file: the title names the file, the editing
area is the focused role, and the document's text never enters the file."""

from real_apps import app_snapshot, assert_never_written, change_is_written, ending_leaves_the_helper_running, real_apps  # noqa: F401

BODY = "gedit-body-line-never-captured"


def test_gedit_names_the_file_and_keeps_its_text_out(desktop, bundle, start_shell, real_apps, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    notes = tmp_path / "notes.txt"
    notes.write_text(BODY + "\nsecond line\n")
    app = real_apps("gedit", ["gedit", "--standalone", str(notes)])
    window = app.wait_for_window("notes.txt")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: s["focused_role"] == "AXTextArea", what="gedit with its editing area")
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert "notes.txt" in s["title"]
    assert BODY not in s["visible_excerpt"]
    # Typing keeps the editing area the focused role; a new tab moves the focus.
    app.key("End")
    change_is_written(bundle, app, lambda: app.key("ctrl+n"),
                      lambda s: s["focused_role"] == "AXTextArea" and "Untitled" in s["title"])
    assert_never_written(bundle, BODY)

    ending_leaves_the_helper_running(bundle, shell, app, behind)
