"""The status item as a status bar sees it: a test StatusNotifierWatcher on the
session bus receives the registration, and the item's tooltip, icon and menu
are read over the bus."""

import os
import signal

import pytest

from shell_tools import (ShellRun, click_status_menu, read_json_lines, status_item_names, status_item_properties,
                         status_menu, wait_until)

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")


class WatcherRun:
    def __init__(self, desktop, folder, generation):
        self.record = os.path.join(folder, f"watcher-{generation}.jsonl")
        self.proc = desktop.spawn(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py"), self.record])
        wait_until(lambda: os.path.exists(self.record + ".ready"), 10, what="the watcher")

    def registrations(self):
        return read_json_lines(self.record)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=5)


@pytest.fixture
def watchers(desktop, tmp_path):
    started = []

    def start():
        watcher = WatcherRun(desktop, str(tmp_path), len(started))
        started.append(watcher)
        return watcher

    yield start
    for watcher in started:
        watcher.stop()


def test_watcher_sees_the_items_tooltip_icon_and_menu(desktop, bundle, start_shell, watchers):
    watcher = watchers()
    run = ShellRun(desktop, bundle, start_shell)
    [registration] = wait_until(watcher.registrations, 15, what="the registration")
    name = registration["service"]
    assert name == f"org.kde.StatusNotifierItem-{run.shell.pid}-1"
    assert status_item_names(desktop, run.shell.pid) == [name]

    props = status_item_properties(desktop, name)
    icon_name, tooltip_pixmaps, tooltip_title, tooltip_text = props["ToolTip"]
    assert (str(tooltip_title), str(tooltip_text)) == ("Tockwise Capture", "")
    assert str(props["Title"]) == "Tockwise Capture"
    assert str(props["Status"]) == "Active"
    assert str(props["IconName"]) == "tockwise-capture"
    assert os.path.isfile(os.path.join(str(props["IconThemePath"]), "tockwise-capture.svg"))
    [(width, height, pixels)] = props["IconPixmap"]
    assert (int(width), int(height), len(pixels)) == (18, 18, 18 * 18 * 4)
    alphas = [int(pixels[i]) for i in range(0, len(pixels), 4)]
    assert max(alphas) == 255 and min(alphas) == 0   # a round icon on a clear square
    assert bool(props["ItemIsMenu"]) is True
    assert str(props["Menu"]) == "/MenuBar"

    entries = [props for _, props in status_menu(desktop, name, str(props["Menu"]))]
    assert [(str(e.get("label", "")), str(e.get("type", "standard"))) for e in entries] == [
        ("Open Tockwise Capture", "standard"), ("", "separator"), ("Close App", "standard")]
    assert not any("shortcut" in e for e in entries)

    # "Open Tockwise Capture" brings the window back.
    window = run.main_window()
    desktop.xdotool("windowminimize", "--sync", str(window))
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to minimize")
    click_status_menu(desktop, name, "Open Tockwise Capture")
    wait_until(lambda: window in run.visible_windows(), 5, what="the window to come back")


def test_item_registers_with_a_watcher_that_comes_later_or_comes_back(desktop, bundle, start_shell, watchers):
    run = ShellRun(desktop, bundle, start_shell)
    run.main_window()
    name = wait_until(lambda: status_item_names(desktop, run.shell.pid), 10, what="the item's name")[0]

    first = watchers()
    wait_until(lambda: [r["service"] for r in first.registrations()] == [name], 10, what="a late registration")
    first.stop()
    second = watchers()
    wait_until(lambda: [r["service"] for r in second.registrations()] == [name], 10, what="a new registration")
