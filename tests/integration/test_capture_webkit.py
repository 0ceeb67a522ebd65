"""Capture of a WebKitGTK web view: the page lives in WebKit's web process,
whose accessibles are embedded into the application's tree."""

import subprocess

from real_apps import (COMPOSE_TEXT, FIELD_TEXT, HEADING, PAGE_TITLE, PASSWORD, SECOND_TITLE, WEBKIT_VIEW,
                       app_snapshot, assert_never_written, change_is_written, ending_leaves_the_helper_running,
                       real_apps, site)  # noqa: F401


def test_webkit_view_page_fields_and_end(desktop, bundle, start_shell, real_apps, site):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    app = real_apps("webkit view", ["/usr/bin/python3", WEBKIT_VIEW, site.page], stdin=subprocess.PIPE)
    window = app.wait_for_window(f"^{PAGE_TITLE}$")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: HEADING in s["visible_excerpt"], what="the page in the snapshot")
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert (s["title"], s["title_source"]) == (PAGE_TITLE, "window")
    assert s["url"] == site.page
    assert "First paragraph of the page." in s["visible_excerpt"]
    assert s["focused_role"] != "AXScrollArea"

    # Focus moves inside the web process: the observer hears it at once.
    s = change_is_written(bundle, app, lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextField")
    first = s["context_changed_at"]
    change_is_written(bundle, app, lambda: app.key("Tab"),
                      lambda s: s["context_changed_at"] > first and s["focused_role"] == "AXTextField")
    assert_never_written(bundle, FIELD_TEXT, COMPOSE_TEXT)

    def load_second():
        app.proc.stdin.write(f"load {site.second}\n".encode())
        app.proc.stdin.flush()
    s = change_is_written(bundle, app, load_second, lambda s: s["title"] == SECOND_TITLE and s["secure_excluded"],
                          timeout=15)
    assert (s["url"], s["visible_excerpt"], s["privacy_flags"]) == (site.second, "", ["secure_field"])
    assert_never_written(bundle, PASSWORD)

    ending_leaves_the_helper_running(bundle, shell, app, behind)


def test_webkit_view_opened_after_the_shell_started_is_read(bundle, start_shell, real_apps, site):  # noqa: F811
    # Its web process joins the accessibility bus after the shell has listed
    # the bus's connections: the page is served only by that process.
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    shell = start_shell(bundle, "--helper-only")
    app_snapshot(bundle, behind, lambda s: s["title"] == "Behind - Tockwise Fixture", what="the fixture in front")
    app = real_apps("webkit view", ["/usr/bin/python3", WEBKIT_VIEW, site.page], stdin=subprocess.PIPE)
    app.wait_for_window(f"^{PAGE_TITLE}$")

    s = app_snapshot(bundle, app, lambda s: HEADING in s["visible_excerpt"], what="the page in the snapshot")
    assert s["url"] == site.page
    ending_leaves_the_helper_running(bundle, shell, app, behind)


# A list of 100 entries, most of them off screen; the ones on show lie at its
# start, right past the first 64 children (which come in one page) and at its
# end.
SHOWN_ENTRIES = [0, 1, 2, 64, 65, 66, *range(90, 100)]
FAR_PAGE = ("<!doctype html><html><head><title>Far Entries</title></head><body><div>"
            + "".join(f"<p>Shown entry {i}</p>" if i in SHOWN_ENTRIES
                      else f'<p style="position:absolute; top:-4000px">Off screen {i}</p>' for i in range(100))
            + "</div></body></html>")


def test_webkit_view_entries_far_down_a_list_are_in_order(bundle, start_shell, real_apps, tmp_path):  # noqa: F811
    page = tmp_path / "far.html"
    page.write_text(FAR_PAGE)
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    app = real_apps("webkit view", ["/usr/bin/python3", WEBKIT_VIEW, page.as_uri()], stdin=subprocess.PIPE)
    app.wait_for_window("^Far Entries$")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: "Shown entry 9" in s["visible_excerpt"], what="the far entries")
    entries = [entry for entry in s["visible_excerpt"].split(" | ") if entry.startswith("Shown entry")]
    assert entries == [f"Shown entry {i}" for i in SHOWN_ENTRIES], s["visible_excerpt"]
    assert "Off screen" not in s["visible_excerpt"]

    ending_leaves_the_helper_running(bundle, shell, app, behind)
