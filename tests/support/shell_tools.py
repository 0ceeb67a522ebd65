"""Helpers of the window shell's tests: the test backend in a bundle copy, its
request log, the test default handler for URLs, and the shell's windows."""

import hashlib
import json
import os
import shutil
import time

from harness import wait_until  # noqa: F401  (the tests take it from here too)

SUPPORT_DIR = os.path.dirname(os.path.abspath(__file__))
TESTS_DIR = os.path.dirname(SUPPORT_DIR)
TEST_BACKEND = os.path.join(TESTS_DIR, "fixtures", "shell-backend", "tockwise-backend")
WINDOW_TITLE = "Tockwise Capture"
QUESTION = "Close Tockwise Capture?"
QUIT_ITEM = "Quit Tockwise Capture"


def read_json_lines(path):
    """The records of a file of one JSON object a line; none while it is missing."""
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def install_test_backend(bundle):
    """Puts the test backend in place of the bundle's backend."""
    folder = os.path.join(bundle.app, "Contents", "Resources", "tockwise-backend")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    target = os.path.join(folder, "tockwise-backend")
    shutil.copy(TEST_BACKEND, target)
    os.chmod(target, 0o755)
    with open(TEST_BACKEND, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    with open(os.path.join(folder, "build-id.txt"), "w") as f:
        f.write(f"shell-test-{digest}")


class BackendLog:
    def __init__(self, path):
        self.path = path

    def records(self):
        return read_json_lines(self.path)

    def requests(self, method, path):
        return [r for r in self.records() if r.get("method") == method and r.get("path") == path]

    def events(self, name):
        return [r for r in self.records() if r.get("event") == name]

    def quit_requests(self):
        return self.requests("POST", "/api/app/quit")


class DefaultHandler:
    """A program registered through the XDG settings as the default handler
    of http and https URLs; it records every URL it is started with."""

    def __init__(self, root, data_home):
        self.record = os.path.join(root, "opened-urls.txt")
        self.config_home = os.path.join(root, "xdg-config")
        script = os.path.join(root, "url-handler.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.record}"\n')
        os.chmod(script, 0o755)
        applications = os.path.join(data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "tockwise-test-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test URL handler\n"
                    f"Exec={script} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
        os.makedirs(self.config_home, exist_ok=True)
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=tockwise-test-handler.desktop\n"
                    "x-scheme-handler/https=tockwise-test-handler.desktop\n"
                    "x-scheme-handler/mailto=tockwise-test-handler.desktop\n")

    @property
    def env(self):
        return {"XDG_CONFIG_HOME": self.config_home}

    def urls(self):
        try:
            with open(self.record) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except OSError:
            return []


class ShellRun:
    """The shell started with the test backend: its log, pages and windows."""

    def __init__(self, desktop, bundle, start_shell, pages=None, window_path="", gate=False,
                 ignore_quit=False, env=None):
        install_test_backend(bundle)
        self.desktop = desktop
        self.bundle = bundle
        self.log = BackendLog(os.path.join(bundle.root, "backend-log.jsonl"))
        self.pages = os.path.join(bundle.root, "pages")
        os.makedirs(self.pages, exist_ok=True)
        for name, content in (pages or {}).items():
            with open(os.path.join(self.pages, name), "w") as f:
                f.write(content)
        self.gate = os.path.join(bundle.root, "publish-window-address") if gate else ""
        run_env = {
            "TOCKWISE_TEST_LOG": self.log.path,
            "TOCKWISE_TEST_PAGES": self.pages,
            "TOCKWISE_TEST_WINDOW_PATH": window_path,
            "TOCKWISE_TEST_WINDOW_GATE": self.gate,
            "TOCKWISE_TEST_IGNORE_QUIT": "1" if ignore_quit else "0",
        }
        run_env.update(env or {})
        self.shell = start_shell(bundle, env=run_env)

    def open_gate(self):
        with open(self.gate, "w"):
            pass

    def base_url(self):
        listening = wait_until(lambda: self.log.events("listening"), 20, what="the test backend")
        return listening[0]["url"]

    def visible_windows(self):
        out = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.shell.pid), "--name", ".")
        return [int(w) for w in out.split()]

    def main_window(self, timeout=20):
        def find():
            for window in self.visible_windows():
                if window_title(self.desktop, window) == WINDOW_TITLE:
                    return window
            return None
        return wait_until(find, timeout, what="the shell's window")

    def wait_for_page(self, path="/", count=1, timeout=20):
        return wait_until(lambda: len(self.log.requests("GET", path)) >= count, timeout, what=f"GET {path}")

    def wait_for_mark(self, name, timeout=15):
        return wait_until(lambda: self.log.requests("GET", f"/mark/{name}"), timeout, what=f"mark {name}")


def window_title(desktop, window):
    return desktop.xdotool("getwindowname", str(window))


def window_geometry(desktop, window):
    """Client position and size: (x, y, width, height)."""
    out = desktop.xdotool("getwindowgeometry", "--shell", str(window))
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def frame_extents(desktop, window):
    """(left, right, top, bottom) of the window manager's frame."""
    out = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    if "=" not in out:
        return (0, 0, 0, 0)
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))


def focus(desktop, window):
    desktop.xdotool("windowactivate", "--sync", str(window))
    wait_until(lambda: desktop.xdotool("getactivewindow") == str(window), 5, what="focus")


def atspi(desktop, *args, timeout=30):
    """Runs the AT-SPI helper on the desktop's buses; answers its JSON output."""
    script = os.path.join(SUPPORT_DIR, "atspi_dialogs.py")
    out = desktop.run(["/usr/bin/python3", script, *map(str, args)], capture_output=True, text=True,
                      timeout=timeout)
    if out.returncode != 0:
        raise AssertionError(f"atspi helper failed: {out.stderr}")
    return json.loads(out.stdout)


def wait_for_dialog(desktop, pid, text, timeout=15, focused=False):
    """The dialogs showing `text`; with `focused`, once each has a focused
    button: GTK marks it a moment after the dialog shows."""
    def found():
        dialogs = atspi(desktop, "find", pid, text)
        return dialogs if dialogs and (not focused or all(d.get("focused") for d in dialogs)) else None
    return wait_until(found, timeout, what=f"dialog {text!r}" + (" with a focused button" if focused else ""))


def no_dialog(desktop, pid):
    return atspi(desktop, "find", pid, "") == []


# -- the status item on the session bus ----------------------------------------

SNI_PREFIX = "org.kde.StatusNotifierItem-"
MENU_INTERFACE = "com.canonical.dbusmenu"


def status_item_names(desktop, pid):
    bus = desktop.session_bus()
    return [str(n) for n in bus.list_names() if str(n).startswith(f"{SNI_PREFIX}{pid}-")]


def status_item_properties(desktop, name):
    import dbus
    obj = desktop.session_bus().get_object(name, "/StatusNotifierItem")
    return dbus.Interface(obj, "org.freedesktop.DBus.Properties").GetAll("org.kde.StatusNotifierItem")


def status_menu(desktop, name, menu_path="/MenuBar"):
    """The menu's entries under its root: [(id, properties)], in order."""
    import dbus
    obj = desktop.session_bus().get_object(name, menu_path)
    _, layout = dbus.Interface(obj, MENU_INTERFACE).GetLayout(0, -1, dbus.Array([], signature="s"))
    return [(int(child[0]), {str(k): v for k, v in child[1].items()}) for child in layout[2]]


def click_status_menu(desktop, name, label):
    import dbus
    entries = status_menu(desktop, name)
    item = next(i for i, props in entries if props.get("label") == label)
    obj = desktop.session_bus().get_object(name, "/MenuBar")
    dbus.Interface(obj, MENU_INTERFACE).Event(item, "clicked", dbus.Int32(0, variant_level=1),
                                              dbus.UInt32(int(time.time()) & 0xFFFFFFFF))


def assert_close_question(desktop, pid):
    [dialog] = wait_for_dialog(desktop, pid, QUESTION, focused=True)
    assert dialog["labels"] == [QUESTION, "Recording will stop until you open Tockwise Capture again."]
    assert dialog["buttons"] == ["Close App", "Keep Recording"]
    assert dialog["focused"] == "Keep Recording"
