"""The window-list extension in GNOME Shell 45's module format. Only GNOME
Shell 43 runs on this machine (the script format, which the GNOME tests run
live); the two formats share one body and differ in how they bring in
GNOME's libraries and how the Shell enables them. So the module runs here
under gjs's module loader with GNOME's own Meta and Shell libraries, GNOME
45's Extension base class stood in for at the resource path the Shell serves
it from, and a stand-in `global` whose workspace holds only windows that are
no window-list entries (the Shell's window tracker needs a running Shell).
What it exports is checked from the bus."""

import glob
import os
import select
import subprocess

import dbus
import pytest

from harness import BUILD_DIR, end_process, wait_until
from gnome_session import EXTENSION_UUID

MODULE_DIR = os.path.join(BUILD_DIR, "bundle", "TockwiseCapture.app", "Contents", "Resources",
                          "gnome-shell-extension-45", EXTENSION_UUID)
BUS_NAME = "com.tockwise.Capture.WindowList"
OBJECT_PATH = "/com/tockwise/Capture/WindowList"

EXTENSION_BASE = """
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
    }
}
"""

RESOURCES = """<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="/org/gnome/shell/extensions">
    <file>extension.js</file>
  </gresource>
</gresources>
"""

# Answers each command on standard input ("enable", "disable") with a line
# naming it and the display signals connected at that moment, or the error.
RUNNER = r"""
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

Gio.resources_register(Gio.Resource.load(RESOURCE));

const handlers = [];
const standIn = (type, minimized, overrideRedirect) =>
    ({minimized, get_window_type: () => type, is_override_redirect: () => overrideRedirect});
const windows = [
    standIn(Meta.WindowType.NORMAL, true, false),
    standIn(Meta.WindowType.POPUP_MENU, false, false),
    standIn(Meta.WindowType.NORMAL, false, true),
];
globalThis.global = {
    display: {
        get_focus_window: () => null,
        connect: (signal, handler) => handlers.push([signal, handler]),
        disconnect: id => { handlers[id - 1] = null; },
        sort_windows_by_stacking: list => list,
    },
    workspace_manager: {get_active_workspace: () => ({list_windows: () => windows})},
};

const {default: WindowListExtension} = await import(`file://${EXTENSION}`);
const extension = new WindowListExtension({uuid: UUID});
const loop = new GLib.MainLoop(null, false);
const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0})});
function next() {
    input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [line] = stream.read_line_finish_utf8(result);
        if (line !== 'enable' && line !== 'disable')
            return loop.quit();
        try {
            extension[line]();
            print(`${line}d ${handlers.filter(h => h).map(h => h[0]).join(',')}`);
        } catch (e) {
            print(`${line} failed: ${e}`);
        }
        next();
    });
}
next();
loop.run();
"""


def gnome_library_path():
    folders = glob.glob("/usr/lib/*/mutter-*") + ["/usr/lib/gnome-shell"]
    return ":".join(f for f in folders if os.path.isdir(f))


@pytest.fixture
def session_bus(tmp_path):
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    yield address
    problem = end_process(daemon, "dbus-daemon", observed=False)
    assert not problem, problem


@pytest.fixture
def runner(tmp_path, session_bus):
    (tmp_path / "extension.js").write_text(EXTENSION_BASE)
    (tmp_path / "resources.xml").write_text(RESOURCES)
    resource = tmp_path / "shell.gresource"
    subprocess.run(["glib-compile-resources", f"--sourcedir={tmp_path}", f"--target={resource}",
                    str(tmp_path / "resources.xml")], check=True)
    script = tmp_path / "runner.js"
    script.write_text(f"const RESOURCE = {str(resource)!r};\n"
                      f"const EXTENSION = {os.path.join(MODULE_DIR, 'extension.js')!r};\n"
                      f"const UUID = {EXTENSION_UUID!r};\n" + RUNNER)
    libraries = gnome_library_path()
    env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": session_bus, "GI_TYPELIB_PATH": libraries,
           "LD_LIBRARY_PATH": libraries}
    proc = subprocess.Popen(["gjs", "-m", str(script)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            env=env)

    def command(word):
        proc.stdin.write(word + "\n")
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 10)
        assert ready, f"gjs did not answer {word!r}"
        return proc.stdout.readline().strip()
    yield command
    proc.stdin.close()
    assert proc.wait(timeout=10) == 0, "gjs ended with an error"


def test_module_format_exports_the_window_list_while_enabled(runner, session_bus):
    with open(os.path.join(MODULE_DIR, "metadata.json")) as f:
        assert '"shell-version": ["45"' in f.read()
    bus = dbus.bus.BusConnection(session_bus)
    # The extension asks for its name without waiting for the bus's answer.
    def owned():
        return wait_until(lambda: bus.name_has_owner(BUS_NAME), 5, what="the name owned")

    def released():
        return wait_until(lambda: not bus.name_has_owner(BUS_NAME), 5, what="the name released")

    assert runner("enable") == "enabled notify::focus-window"
    assert owned()
    window_list = dbus.Interface(bus.get_object(BUS_NAME, OBJECT_PATH), BUS_NAME)
    assert window_list.FocusedWindow() == {}
    # A minimized window, a menu and an override-redirect window are no entries.
    assert window_list.Windows() == []

    assert runner("disable") == "disabled"
    assert released()
    assert runner("enable") == "enabled notify::focus-window"
    assert owned()
    assert runner("disable") == "disabled"
