"""The watched application goes away: it is terminated, killed, or its last
window is closed. The helper keeps running and its next snapshot names the
application that is frontmost now."""

import pytest

from capture_tools import FixtureApp, has_evidence, wait_for_snapshot
from harness import stop_every


@pytest.fixture
def apps(desktop):
    desktop.set_a11y_enabled(True)
    started = []

    def start(*args):
        app = FixtureApp(desktop, "--no-password", *args)
        started.append(app)
        return app

    yield start
    stop_every(started)


@pytest.mark.parametrize("how", ["term", "kill", "close"])
def test_helper_survives_the_watched_application_and_captures_the_next(desktop, bundle, start_shell, apps, how):
    behind = apps("--title", "Behind - Tockwise Fixture")
    watched = apps("--title", "Watched - Tockwise Fixture")
    watched.activate()
    shell = start_shell(bundle, "--helper-only")
    wait_for_snapshot(bundle, lambda s: s["pid"] == watched.pid and has_evidence(s) and s["sequence"] >= 4,
                      what="snapshot of the watched application")
    watched.end(how)
    behind.activate()
    s = wait_for_snapshot(bundle, lambda s: s["pid"] == behind.pid and has_evidence(s),
                          what="snapshot of the application now in front")
    assert s["title"] == "Behind - Tockwise Fixture"
    assert s["window_id"] == behind.window
    # A few more passes with the watched application gone from the bus.
    later = s["sequence"] + 2
    wait_for_snapshot(bundle, lambda s: s["sequence"] >= later, timeout=15, what="later snapshots")
    assert shell.proc.poll() is None, shell.stderr()
