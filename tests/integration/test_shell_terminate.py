"""The session's shutdown: logind's PrepareForShutdown(true) stops the backend
without a question and ends the shell; the delay inhibitor taken at start-up
is held until then."""

import os
import time

from shell_tools import ShellRun, wait_until


def logind(desktop):
    import dbus
    obj = desktop.system_bus().get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    return dbus.Interface(obj, "org.freedesktop.login1.Manager")


def inhibitors(desktop):
    return [(str(e[0]), str(e[1]), str(e[3])) for e in logind(desktop).ListInhibitors()
            if str(e[1]) == "Tockwise Capture"]


def test_shutdown_stops_the_backend_without_asking(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, ignore_quit=False)
    run.main_window()
    run.wait_for_page("/")
    assert inhibitors(desktop) == [("shutdown", "Tockwise Capture", "delay")]

    desktop.emit_prepare_for_shutdown(True)
    started = time.monotonic()
    assert run.shell.wait(timeout=10) == 0
    assert time.monotonic() - started < 5
    assert len(run.log.quit_requests()) == 1
    wait_until(lambda: inhibitors(desktop) == [], 5, what="the inhibitor to be released")


def test_shutdown_stops_a_backend_that_ignores_the_quit_request(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, ignore_quit=True)
    run.main_window()
    run.wait_for_page("/")
    backend_pid = run.log.events("listening")[0]["pid"]
    desktop.emit_prepare_for_shutdown(True)
    assert run.shell.wait(timeout=15) == 0
    assert len(run.log.quit_requests()) == 1
    # Terminated once the 5-second bound ran out.
    wait_until(lambda: not _alive(backend_pid), 5, what="the backend to end")


def test_cancelled_shutdown_changes_nothing(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    desktop.emit_prepare_for_shutdown(False)
    time.sleep(1)
    assert run.shell.proc.poll() is None
    assert window in run.visible_windows()
    assert run.log.quit_requests() == []


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True
