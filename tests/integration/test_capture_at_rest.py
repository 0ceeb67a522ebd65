"""A minute at rest on each real application: with nothing touched and
nothing on the screen changing, every snapshot carries the same evidence.
Chromium names its selected tab after the page and the memory the page uses,
a figure that moves by itself; only the page's title is the tab's name."""

import subprocess
import time

import pytest

from capture_tools import has_evidence, wait_for_snapshot
from real_apps import (PAGE_TITLE, WEBKIT_VIEW, chromium_argv, firefox_argv, real_apps, site,  # noqa: F401
                       writer_argv)

REST_SECONDS = 60
EVIDENCE_KEYS = ("focused_role", "selected_tab_or_item", "document_chat_email_page_title", "url",
                 "visible_excerpt")


def start_chromium(real_apps, desktop, site, tmp_path):  # noqa: F811
    return real_apps("chromium", chromium_argv(tmp_path / "profile", site.page)), f"^{PAGE_TITLE} - Chromium$"


def start_firefox(real_apps, desktop, site, tmp_path):  # noqa: F811
    return (real_apps("firefox", firefox_argv(tmp_path / "profile", site.page)),
            f"^{PAGE_TITLE} .* Mozilla Firefox$")


def start_writer(real_apps, desktop, site, tmp_path):  # noqa: F811
    argv, env = writer_argv(desktop, tmp_path, "a resting paragraph")
    return real_apps("writer", argv, env=env), "report.odt - LibreOffice Writer"


def start_gedit(real_apps, desktop, site, tmp_path):  # noqa: F811
    notes = tmp_path / "notes.txt"
    notes.write_text("a resting line\n")
    return real_apps("gedit", ["gedit", "--standalone", str(notes)]), "notes.txt"


def start_terminal(real_apps, desktop, site, tmp_path):  # noqa: F811
    script = tmp_path / "rest.sh"
    script.write_text("printf '\\033]0;Resting Terminal\\007'; echo resting; exec sleep 600\n")
    return (real_apps("gnome-terminal", ["gnome-terminal", "--wait", "--", "/bin/sh", str(script)]),
            "Resting Terminal")


def start_webkit_view(real_apps, desktop, site, tmp_path):  # noqa: F811
    return (real_apps("webkit view", ["/usr/bin/python3", WEBKIT_VIEW, site.page], stdin=subprocess.PIPE),
            f"^{PAGE_TITLE}$")


# How each application shows it has finished loading: gedit reports
# "Loading file" while it reads the file, a change that is really on screen.
APPLICATIONS = {
    "Chromium": (start_chromium, lambda s: s["selected_tab_or_item"] == PAGE_TITLE),
    "Firefox ESR": (start_firefox, lambda s: s["selected_tab_or_item"] == PAGE_TITLE),
    "LibreOffice Writer": (start_writer, lambda s: "report.odt" in s["title"]),
    "gedit": (start_gedit, lambda s: "Loading file" not in s["visible_excerpt"]),
    "gnome-terminal": (start_terminal, lambda s: True),
    "WebKitGTK view": (start_webkit_view, lambda s: True),
}


def differences(first, other):
    return {key: (first.get(key), other.get(key)) for key in EVIDENCE_KEYS if first.get(key) != other.get(key)}


@pytest.mark.parametrize("name", list(APPLICATIONS))
def test_a_minute_at_rest_gives_one_fingerprint(desktop, bundle, start_shell, real_apps, site, tmp_path,  # noqa: F811
                                                name):
    start, ready = APPLICATIONS[name]
    app, title_pattern = start(real_apps, desktop, site, tmp_path)
    window = app.wait_for_window(title_pattern, timeout=90)
    shell = start_shell(bundle, "--helper-only")
    first = wait_for_snapshot(bundle, lambda s: s["window_id"] == window and has_evidence(s) and ready(s),
                              timeout=30, what=f"{name} loaded")
    # The rest is the measure itself: every snapshot of one minute is read.
    snapshots = [first]
    end = time.monotonic() + REST_SECONDS
    while time.monotonic() < end:
        s = bundle.read_frontmost()
        if s and s.get("sequence", 0) > snapshots[-1]["sequence"]:
            snapshots.append(s)
        time.sleep(0.2)
    assert len(snapshots) >= REST_SECONDS // 5 - 1, "a heartbeat every five seconds"
    assert all(s["window_id"] == window for s in snapshots)
    changed = [differences(first, s) for s in snapshots if s["evidence_fingerprint"] != first["evidence_fingerprint"]]
    assert not changed, f"the evidence changed at rest: {changed[0]}"
    assert shell.proc.poll() is None, shell.stderr()
