"""Capture of Chromium on a local page with a second tab. Chromium exposes
its pages to accessibility only when started with
--force-renderer-accessibility (the session's accessibility switch, the
screen-reader switch and ACCESSIBILITY_ENABLED=1 are not enough).

Not yet shown here: the page's heading, its selected tab and a focused
field, which the 180-element walk does not reach past the browser's own
toolbars."""

import os

from real_apps import (COMPOSE_TEXT, FIELD_TEXT, PAGE_TITLE, PASSWORD, SECOND_TITLE, app_snapshot,
                       assert_never_written, change_is_written, ending_leaves_the_helper_running, real_apps,  # noqa: F401
                       site)  # noqa: F401


def chromium_argv(profile, *urls):
    argv = ["chromium", "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--force-renderer-accessibility", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return argv + list(urls)


def test_chromium_page_tabs_fields_and_end(desktop, bundle, start_shell, real_apps, site, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    app = real_apps("chromium", chromium_argv(tmp_path / "profile", site.page, site.second))
    window = app.wait_for_window(f"^{PAGE_TITLE} - Chromium$")
    shell = start_shell(bundle, "--helper-only")

    s = app_snapshot(bundle, app, lambda s: s["url"] == site.page, timeout=20, what="the page's address")
    assert s["window_id"] == int(desktop.xdotool("getactivewindow")) == window
    assert (s["title"], s["title_source"]) == (f"{PAGE_TITLE} - Chromium", "window")
    assert s["focused_role"] == "AXWebArea"
    assert_never_written(bundle, FIELD_TEXT, COMPOSE_TEXT)

    s = change_is_written(bundle, app, lambda: app.key("ctrl+2"),
                          lambda s: s["title"] == f"{SECOND_TITLE} - Chromium" and s["url"] == site.second)
    assert_never_written(bundle, PASSWORD)

    ending_leaves_the_helper_running(bundle, shell, app, behind)
