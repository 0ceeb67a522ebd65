"""A private KDE Plasma desktop for tests and benchmarks: headless KWin.

`kwin_wayland --virtual` (Qt on its offscreen platform) on a Wayland socket of
its own, beside the private session bus, accessibility bus and system bus with
the logind stand-in of `DesktopSession`. The installed kwin_wayland carries
file capabilities, which a process that may not gain privileges cannot
execute; a plain copy of it in the session's folder runs.

Clients get `WAYLAND_DISPLAY`, `GDK_BACKEND=wayland` and
`XDG_CURRENT_DESKTOP=KDE`. Windows are activated through a KWin script of the
test's own (`activate`), the way a user's click would be handled by KWin.
Keys are pressed through KWin's fake input protocol (`press_key`), which KWin
offers only to programs whose desktop entry asks for it
(`X-KDE-Wayland-Interfaces`, matched by the program's executable): the
session writes one for the Python running the tests.
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys

import dbus

from desktop_session import DesktopSession, _wait_for

KWIN = "org.kde.KWin"
SCRIPTING_INTERFACE = "org.kde.kwin.Scripting"
FAKE_INPUT = "org_kde_kwin_fake_input"
# Linux input event codes (linux/input-event-codes.h).
KEY_LEFTSHIFT = 42


def _wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class _WaylandWire:
    """Just enough of the Wayland wire protocol for one client that binds a
    global and sends requests to it: no library speaks it from Python here."""

    DISPLAY = 1

    def __init__(self, env):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(5)
        self.sock.connect(os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"]))
        self.buffer = b""
        self.next_id = 2
        self.globals = {}
        self.registry = self.new_id()
        self.send(self.DISPLAY, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def close(self):
        self.sock.close()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, args=b""):
        self.sock.sendall(struct.pack("=II", obj, ((8 + len(args)) << 16) | opcode) + args)

    def bind(self, interface, version):
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, struct.pack("=I", name) + _wire_string(interface) +
                  struct.pack("=II", min(version, offered), obj))
        return obj

    def roundtrip(self):
        """Sends wl_display.sync and reads until its answer; raises on a protocol error."""
        callback = self.new_id()
        self.send(self.DISPLAY, 0, struct.pack("=I", callback))
        while True:
            obj, opcode, body = self._message()
            if obj == self.DISPLAY and opcode == 0:
                raise RuntimeError(f"Wayland protocol error {struct.unpack('=II', body[:8])}: {body[12:]!r}")
            if obj == self.registry and opcode == 0:
                name, length = struct.unpack("=II", body[:8])
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack("=I", body[8 + (length + 3) // 4 * 4:][:4])[0]
                self.globals[interface] = (name, version)
            if obj == callback and opcode == 0:
                return

    def _read(self, count):
        while len(self.buffer) < count:
            data = self.sock.recv(65536)
            if not data:
                raise OSError("the compositor closed the connection")
            self.buffer += data

    def _message(self):
        self._read(8)
        obj, word = struct.unpack("=II", self.buffer[:8])
        size = word >> 16
        if size < 8:
            raise OSError(f"malformed Wayland message of {size} bytes")
        self._read(size)
        body, self.buffer = self.buffer[8:size], self.buffer[size:]
        return obj, word & 0xFFFF, body


class KWinSession(DesktopSession):
    """A DesktopSession whose display is headless KWin instead of Xvfb."""

    SOCKET = "wayland-kwin"

    def __init__(self, width=1280, height=800):
        super().__init__(width=width, height=height, window_manager=True)
        self.kwin = None
        self._scripts = []
        self._script_count = 0

    # DesktopSession starts the display first, then the buses, then the window
    # manager; KWin is both display and window manager and needs the session bus.
    def _start_xvfb(self):
        self.env.update({
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "KDE",
            "WAYLAND_DISPLAY": self.SOCKET,
            "GDK_BACKEND": "wayland",
            "QT_QPA_PLATFORM": "wayland",
            "DISPLAY": "",
            "XDG_RUNTIME_DIR": self._mkdir("xdg-runtime", mode=0o700),
            "XDG_CONFIG_HOME": self._mkdir("xdg-config"),
            "XDG_CACHE_HOME": self._mkdir("xdg-cache"),
            "XDG_DATA_HOME": self._mkdir("xdg-data"),
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            "GSETTINGS_BACKEND": "memory",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })

    def _start_openbox(self):
        self._allow_fake_input()
        binary = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", binary)
        self.kwin = self.spawn(
            [binary, "--virtual", "--no-lockscreen", "--width", str(self.width), "--height", str(self.height),
             "--socket", self.SOCKET],
            env={"QT_QPA_PLATFORM": "offscreen", "KWIN_COMPOSE": "Q"},
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "kwin.log"), "wb"))
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.SOCKET)
        _wait_for(lambda: self.kwin.poll() is not None or (
            os.path.exists(socket) and self.session_bus().name_has_owner(KWIN)), 30, "KWin")
        if self.kwin.poll() is not None:
            raise RuntimeError(f"KWin ended with status {self.kwin.returncode}: {self.kwin_log()}")

    def restart_kwin(self):
        """Ends KWin and starts a new one on the same socket, as a crashed
        KWin is brought back; its clients end with the old one."""
        self._scripts.clear()
        self.kwin.terminate()
        self.kwin.wait(timeout=15)
        _wait_for(lambda: not self.session_bus().name_has_owner(KWIN), 15, "the old KWin to leave the bus")
        self._start_openbox()

    def kwin_log(self):
        try:
            with open(os.path.join(self.dir, "kwin.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")[-3000:]
        except OSError:
            return ""

    # -- KWin's scripting interface ---------------------------------------

    def scripting(self):
        return dbus.Interface(self.session_bus().get_object(KWIN, "/Scripting", introspect=False), SCRIPTING_INTERFACE)

    def script_loaded(self, plugin_name):
        return bool(self.scripting().isScriptLoaded(plugin_name))

    def run_script(self, source):
        """Loads and runs a KWin script of the test's own; it stays loaded
        until the next one runs (KWin reads and runs it after the call returns)."""
        self._unload_scripts()
        self._script_count += 1
        name = f"tockwise-test-{os.getpid()}-{self._script_count}"
        path = os.path.join(self.dir, name + ".js")
        with open(path, "w") as f:
            f.write(source)
        script_id = int(self.scripting().loadScript(path, name, signature="ss"))
        if script_id < 0:
            raise RuntimeError(f"KWin refused the test script {name}")
        self._scripts.append(name)
        # "run" on the script's object may reach another script of the same
        # number (KWin numbers scripts by their count); "start" runs ours.
        self.scripting().start()
        return name

    def _unload_scripts(self):
        while self._scripts:
            try:
                self.scripting().unloadScript(self._scripts.pop())
            except dbus.DBusException:
                pass

    def activate(self, pid, caption=None):
        """Asks KWin to activate the window of `pid` (with that caption, if given)."""
        self.run_script("""
var wanted = %d, caption = %s;
var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var w = all[i];
    if (w.pid !== wanted || (caption !== null && w.caption !== caption))
        continue;
    if (workspace.activeWindow !== undefined)
        workspace.activeWindow = w;
    else
        workspace.activeClient = w;
    break;
}
""" % (int(pid), json.dumps(caption)))

    def close_window(self, pid):
        """Asks KWin to close the window of `pid`, as its title bar's close button does."""
        self.run_script("""
var wanted = %d;
var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    if (all[i].pid === wanted) {
        all[i].closeWindow();
        break;
    }
}
""" % int(pid))

    # -- input ---------------------------------------------------------------

    def _allow_fake_input(self):
        # KWin grants its restricted interfaces to the program whose desktop
        # entry's Exec names the client's executable and lists them, taking
        # the first entry it finds for that executable: this one has the
        # system entry's name (python3.11.desktop), which it hides.
        # Written before KWin starts and indexes the entries.
        executable = os.path.realpath(sys.executable)
        folder = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, os.path.basename(executable) + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Tockwise test input\n"
                    f"Exec={executable}\nX-KDE-Wayland-Interfaces={FAKE_INPUT}\n")

    def press_key(self, code=KEY_LEFTSHIFT):
        """Presses and releases one key through KWin's fake input, as a
        keyboard would; returns once KWin has read both."""
        wire = _WaylandWire(self.env)
        try:
            if FAKE_INPUT not in wire.globals:
                raise RuntimeError("KWin offers no fake input to the tests")
            fake = wire.bind(FAKE_INPUT, 4)
            wire.send(fake, 0, _wire_string("Tockwise tests") + _wire_string("key presses"))  # authenticate
            for state in (1, 0):
                wire.send(fake, 10, struct.pack("=II", code, state))  # keyboard_key
            wire.roundtrip()
        finally:
            wire.close()

    def stop(self):
        if self.kwin is not None and self.kwin.poll() is None:
            try:
                self._unload_scripts()
            except dbus.DBusException:
                pass
        super().stop()


if __name__ == "__main__":
    # Runs a command on a private KWin desktop: kwin_session.py CMD ARGS...
    import sys
    with KWinSession() as session:
        proc = session.spawn(sys.argv[1:])
        sys.exit(proc.wait())
