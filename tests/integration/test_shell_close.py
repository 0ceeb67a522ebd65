"""Every close route asks the same question; Return keeps recording;
confirming orders the window out, removes the status item and sends one quit
request; a second close route while the quit is under way asks nothing."""

import signal
import time

import pytest

from shell_tools import (QUESTION, QUIT_ITEM, ShellRun, assert_close_question, atspi, click_status_menu, focus,
                         no_dialog, status_item_names, wait_for_dialog, wait_until)


def ctrl_q(run, window):
    focus(run.desktop, window)
    run.desktop.xdotool("key", "ctrl+q")


def ctrl_w(run, window):
    focus(run.desktop, window)
    run.desktop.xdotool("key", "ctrl+w")


def close_button(run, window):
    # What the title bar's close button does: the window manager asks the
    # client to close through WM_DELETE_WINDOW.
    run.desktop.run(["wmctrl", "-i", "-c", hex(window)], check=True)


def status_menu_close(run, window):
    [name] = status_item_names(run.desktop, run.shell.pid)
    click_status_menu(run.desktop, name, "Close App")


def menu_item_by_accessibility(run, window):
    # As a screen reader chooses it: the item's action, with its menu closed.
    assert atspi(run.desktop, "menu", run.shell.pid, QUIT_ITEM) == {"chosen": True}


ROUTES = [ctrl_q, ctrl_w, close_button, status_menu_close, menu_item_by_accessibility]


def test_every_route_asks_and_return_keeps_recording(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    pid = run.shell.pid
    for route in ROUTES:
        route(run, window)
        assert_close_question(desktop, pid)
        desktop.xdotool("key", "Return")
        wait_until(lambda: no_dialog(desktop, pid), 5, what=f"the question to go after {route.__name__}")
        assert window in run.visible_windows(), route.__name__
        assert status_item_names(desktop, pid)
        assert run.log.quit_requests() == []
    assert run.shell.proc.poll() is None


@pytest.mark.parametrize("route", [ctrl_q, status_menu_close], ids=lambda r: r.__name__)
def test_confirming_closes_once(desktop, bundle, start_shell, route):
    run = ShellRun(desktop, bundle, start_shell, ignore_quit=True)
    window = run.main_window()
    run.wait_for_page("/")
    pid = run.shell.pid
    route(run, window)
    assert_close_question(desktop, pid)
    assert atspi(desktop, "press", pid, QUESTION, "Close App") == {"pressed": True}
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to be ordered out")
    wait_until(lambda: not status_item_names(desktop, pid), 5, what="the status item to go")
    wait_until(run.log.quit_requests, 5, what="the quit request")

    # During the grace a second launch brings the window back; closing it
    # again asks nothing and sends nothing.
    assert start_shell(bundle).wait(timeout=15) == 0
    wait_until(lambda: window in run.visible_windows(), 5, what="the window to come back")
    ctrl_q(run, window)
    time.sleep(0.5)
    assert no_dialog(desktop, pid)
    close_button(run, window)
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to close at once")
    assert no_dialog(desktop, pid)
    assert len(run.log.quit_requests()) == 1
    # The backend ignored the request: it is stopped after the 8-second grace.
    assert run.shell.wait(timeout=15) == 0


def test_confirmed_close_ends_the_shell_with_the_backend(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    close_button(run, window)
    assert_close_question(desktop, run.shell.pid)
    atspi(desktop, "press", run.shell.pid, QUESTION, "Close App")
    started = time.monotonic()
    assert run.shell.wait(timeout=10) == 0
    assert time.monotonic() - started < 5
    assert len(run.log.quit_requests()) == 1


def test_a_second_route_while_the_question_is_open_asks_nothing_more(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    pid = run.shell.pid
    ctrl_q(run, window)
    assert_close_question(desktop, pid)
    # The status menu is still served while the question is open.
    status_menu_close(run, window)
    time.sleep(1)
    assert len(wait_for_dialog(desktop, pid, QUESTION)) == 1
    atspi(desktop, "press", pid, QUESTION, "Keep Recording")
    wait_until(lambda: no_dialog(desktop, pid), 5, what="the question to go")
    time.sleep(1)
    assert no_dialog(desktop, pid)
    assert run.log.quit_requests() == []


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_signal_while_the_question_is_open_ends_the_shell(desktop, bundle, start_shell, number):
    # The question's own modal loop must not hold a stop back.
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    ctrl_q(run, window)
    assert_close_question(desktop, run.shell.pid)
    started = time.monotonic()
    run.shell.signal(number)
    assert run.shell.wait(timeout=15) == 0, run.shell.stderr()
    assert time.monotonic() - started < 5
    assert len(run.log.quit_requests()) == 1
