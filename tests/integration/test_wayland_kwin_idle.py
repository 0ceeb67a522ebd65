"""Time away from input on headless KWin: the figure from KWin's
ext-idle-notify-v1 (KWin also offers org_kde_kwin_idle; the newer one is
taken), keys pressed through KWin's fake input; and a KWin that restarts is
asked again."""

import time

from capture_tools import wait_for_snapshot
from harness import start_shell_fixture, wait_until
from idle_tools import IDLE_SETTINGS, check_idle_figure_and_returns, next_snapshot
from kwin_tools import kwin  # noqa: F401

SOURCE = "ext-idle-notify"
LOST = "tockwise-capture: idle notifications ended: the compositor's Wayland connection is gone\n"




start_shell = start_shell_fixture("kwin")


def test_idle_figure_from_kwin_and_the_return_written_at_once(kwin, bundle, start_shell):
    shell = start_shell(bundle, "--helper-only", env=IDLE_SETTINGS)
    check_idle_figure_and_returns(bundle, shell, kwin.press_key, SOURCE)
    assert LOST not in shell.stderr()


def test_a_kwin_that_restarts_is_asked_again(kwin, bundle, start_shell):
    shell = start_shell(bundle, "--helper-only", env=IDLE_SETTINGS)
    wait_for_snapshot(bundle, lambda s: s["sequence"] >= 4 and s.get("user_idle_source") == SOURCE,
                      what="the first KWin's idle figure")
    kwin.restart_kwin()
    wait_until(lambda: LOST in shell.stderr(), timeout=10, what="the lost connection said")
    # The new KWin's notification counts from the new connection.
    restarted = time.time()
    s = wait_for_snapshot(bundle, lambda s: s["ts"] > restarted and s.get("user_idle_source") == SOURCE,
                          timeout=15, what="the new KWin's idle figure")
    s = next_snapshot(bundle, s, what="a heartbeat")
    assert (s["user_idle_source"], s["user_idle_seconds"] > 0) == (SOURCE, True)
    assert shell.stderr().count(LOST) == 1, "said once"
