"""Capture of Firefox ESR on a local page with a second tab, in a fresh
profile. Firefox reports only the inside of its window to accessibility (the
title bar left out); the window is still matched by its frame."""

from real_apps import (COMPOSE_TEXT, FIELD_TEXT, HEADING, PAGE_TITLE, PASSWORD, SECOND_TITLE, app_snapshot,
                       assert_never_written, change_is_written, ending_leaves_the_helper_running, firefox_argv,
                       real_apps, site)  # noqa: F401

TYPED = "typed-into-compose-box"
def suffix(title):
    return f"{title} \u2014 Mozilla Firefox"


def test_firefox_page_tabs_fields_and_end(desktop, bundle, start_shell, real_apps, site, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    app = real_apps("firefox", firefox_argv(tmp_path / "profile", site.page, site.second))
    window = app.wait_for_window(f"^{PAGE_TITLE} .* Mozilla Firefox$")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: HEADING in s["visible_excerpt"], timeout=20, what="the page")
    assert s["app"] == "Firefox ESR"
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert (s["title"], s["title_source"]) == (suffix(PAGE_TITLE), "window")
    assert s["url"] == site.page
    assert s["selected_tab_or_item"] == PAGE_TITLE
    assert "First paragraph of the page." in s["visible_excerpt"]
    assert not s["secure_excluded"]

    s = change_is_written(bundle, app, lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextField")
    first = s["context_changed_at"]
    change_is_written(bundle, app, lambda: app.key("Tab"),
                      lambda s: s["context_changed_at"] > first and s["focused_role"] == "AXTextField")
    # The contenteditable region is editable text: focused, typed into, never read.
    change_is_written(bundle, app, lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextArea")
    desktop.xdotool("type", "--delay", "20", TYPED)
    app_snapshot(bundle, app, lambda s: s["focused_role"] == "AXTextArea", what="the compose box focused")
    assert_never_written(bundle, FIELD_TEXT, COMPOSE_TEXT, TYPED)

    # Firefox marks the new tab selected a moment after it shows the page;
    # the event of that mark writes the snapshot that names it.
    change_is_written(bundle, app, lambda: app.key("ctrl+Tab"),
                      lambda s: s["title"] == suffix(SECOND_TITLE) and s["url"] == site.second
                      and s["selected_tab_or_item"] == SECOND_TITLE)
    # Firefox marks the new tab's contents as showing a moment after the
    # switch; the next snapshot sees the password field.
    s = app_snapshot(bundle, app, lambda s: s["url"] == site.second and s["secure_excluded"], timeout=8,
                     what="the sign-in page's password field seen")
    assert (s["secure_excluded"], s["visible_excerpt"], s["privacy_flags"]) == (True, "", ["secure_field"])
    assert s["window_id"] == window
    assert_never_written(bundle, PASSWORD, FIELD_TEXT, COMPOSE_TEXT, TYPED)

    change_is_written(bundle, app, lambda: app.key("ctrl+l"), lambda s: s["focused_role"] == "AXTextField")
    change_is_written(bundle, app, lambda: app.key("F6"), lambda s: s["focused_role"] == "AXWebArea")

    ending_leaves_the_helper_running(bundle, shell, app, behind)
