"""Capture of a VTE terminal (gnome-terminal): its title and window, and no
scroll-back text in the file."""

import os
import signal

from real_apps import assert_never_written, real_apps  # noqa: F401

MARK = "scrollback-mark-never-captured"


def test_terminal_title_window_and_no_scrollback(desktop, bundle, start_shell, real_apps, tmp_path):  # noqa: F811
    behind = real_apps.fixture("--title", "Behind - Tockwise Fixture")
    script = tmp_path / "show.sh"
    script.write_text(f"printf '\\033]0;Build Log Terminal\\007'; for i in 1 2 3; do echo {MARK}-$i; done; exec sleep 600\n")
    # --wait keeps the client in the foreground as the terminal's process.
    app = real_apps("gnome-terminal", ["gnome-terminal", "--wait", "--", "/bin/sh", str(script)])
    window = app.wait_for_window("Build Log Terminal")
    shell = start_shell(bundle, "--helper-only")
    s = wait_terminal(bundle, window)
    assert s["title"] == "Build Log Terminal"
    assert MARK not in s["visible_excerpt"]
    assert s["focused_role"] == "AXTextArea"
    assert_never_written(bundle, MARK)

    # The window belongs to the terminal server the client asked to open it.
    os.kill(s["pid"], signal.SIGKILL)
    app.end_observed = True
    app.proc.wait(timeout=15)
    behind.activate()
    after = wait_front(bundle, behind)
    assert after["window_id"] == behind.window
    assert shell.proc.poll() is None, shell.stderr()


def wait_terminal(bundle, window):
    from capture_tools import has_evidence, wait_for_snapshot
    return wait_for_snapshot(bundle, lambda s: s["window_id"] == window and has_evidence(s), timeout=15,
                             what="snapshot of the terminal")


def wait_front(bundle, app):
    from capture_tools import has_evidence, wait_for_snapshot
    return wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s), timeout=15,
                             what="snapshot of the fixture")
