"""Capture of Chromium on a local page with a second tab. Chromium exposes
its pages to accessibility only when started with
--force-renderer-accessibility (the session's accessibility switch, the
screen-reader switch and ACCESSIBILITY_ENABLED=1 are not enough).

Chromium keeps every view of its window in the tree, the unused ones
neither visible nor showing, and gives each the actions "doDefault" and
"showContextMenu"; they are left out, and its unnamed panels promoted, so
the page is reached right below the toolbar."""

from real_apps import (COMPOSE_TEXT, FIELD_TEXT, HEADING, PAGE_TITLE, PASSWORD, SECOND_TITLE, app_snapshot,
                       assert_never_written, change_is_written, chromium_argv, ending_leaves_the_helper_running,
                       real_apps, site)  # noqa: F401


def test_chromium_page_tabs_fields_and_end(desktop, bundle, start_shell, real_apps, site, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    app = real_apps("chromium", chromium_argv(tmp_path / "profile", site.page, site.second))
    window = app.wait_for_window(f"^{PAGE_TITLE} - Chromium$")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: s["url"] == site.page and HEADING in s["visible_excerpt"]
                     and s["selected_tab_or_item"] == PAGE_TITLE, timeout=20, what="the page and its tab")
    assert s["app"] == "Chromium Web Browser"
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert (s["title"], s["title_source"]) == (f"{PAGE_TITLE} - Chromium", "window")
    assert "First paragraph of the page." in s["visible_excerpt"]
    assert s["focused_role"] == "AXWebArea"
    assert not s["secure_excluded"]

    s = change_is_written(bundle, app, lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextField")
    first = s["context_changed_at"]
    change_is_written(bundle, app, lambda: app.key("Tab"),
                      lambda s: s["context_changed_at"] > first and s["focused_role"] == "AXTextField")
    assert_never_written(bundle, FIELD_TEXT, COMPOSE_TEXT)

    s = change_is_written(bundle, app, lambda: app.key("ctrl+2"),
                          lambda s: s["title"] == f"{SECOND_TITLE} - Chromium" and s["url"] == site.second)
    s = app_snapshot(bundle, app, lambda s: s["url"] == site.second and s["secure_excluded"], timeout=8,
                     what="the sign-in page's password field seen")
    assert s["selected_tab_or_item"] == SECOND_TITLE
    assert (s["visible_excerpt"], s["privacy_flags"]) == ("", ["secure_field"])
    assert_never_written(bundle, PASSWORD, FIELD_TEXT, COMPOSE_TEXT)

    # The page keeps its focused state while the address bar has the focus;
    # the focus events tell which one the user is in.
    change_is_written(bundle, app, lambda: app.key("ctrl+l"), lambda s: s["focused_role"] == "AXTextField")
    change_is_written(bundle, app, lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXButton")

    ending_leaves_the_helper_running(bundle, shell, app, behind)
