"""Time away from input on headless sway 1.7: the figure from
org_kde_kwin_idle (sway 1.7 has no ext-idle-notify-v1), keys pressed on a
virtual keyboard of their own (wtype)."""

from idle_tools import IDLE_SETTINGS, check_idle_figure_and_returns
from sway_tools import start_sway_shell, sway, sway_bundle  # noqa: F401


def test_idle_figure_from_sway_and_the_return_written_at_once(sway, sway_bundle, start_sway_shell):
    shell = start_sway_shell(sway_bundle, "--helper-only", env=IDLE_SETTINGS)
    check_idle_figure_and_returns(sway_bundle, shell, sway.press_key, "kde-idle")
    assert "idle notifications ended" not in shell.stderr()
