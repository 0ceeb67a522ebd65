"""A private headless sway desktop for tests and benchmarks.

sway refuses to run as root, so the compositor, the session bus (which
activates the accessibility bus) and every program started with `spawn` run
as the unprivileged test user, with a runtime dir of their own. The private
system bus with the logind stand-in is the X11 desktop's, opened to that user.
`env` holds the session's addresses; nothing of the caller's environment but
PATH and the locale reaches the programs.
"""

import glob
import json
import os
import struct
import subprocess
import sys
import threading

from desktop_session import DesktopSession, _wait_for, run_command_on
import test_user

SWAY_CONFIG = """\
output HEADLESS-1 resolution {width}x{height} position 0 0
xwayland disable
default_border normal
focus_follows_mouse no
"""

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
VIRTUAL_KEYBOARD = os.path.join(BUILD_DIR, "test-programs", "tockwise-virtual-keyboard")

_IPC_MAGIC = b"i3-ipc"
IPC_RUN_COMMAND = 0
IPC_SUBSCRIBE = 2
IPC_GET_TREE = 4


class SwaySession(DesktopSession):
    system_bus_users = (test_user.TEST_USER,)

    def __init__(self, width=1280, height=800, extra_config=""):
        super().__init__(width, height, window_manager=True)
        self.extra_config = extra_config
        self.user = test_user.ensure_test_user()
        # The system bus listens in here; the test user must reach it.
        os.chmod(self.dir, 0o755)
        self.runtime_dir = None
        self.swaysock = None
        self.sway = None

    def _start_programs(self):
        self._prepare_user_dirs()
        self._start_user_session_bus()
        self._start_system_bus()
        self._start_logind_mock()
        self._start_sway()
        self._start_keyboard()

    def stop(self):
        super().stop()
        if self.runtime_dir:
            test_user.remove_dir(self.runtime_dir)
            self.runtime_dir = None

    # -- programs as the test user -------------------------------------------

    def base_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": os.environ.get("LANG", "C.UTF-8")}
        # A sanitizer build's programs take their settings along.
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
        env.update(test_user.user_env(self.user, self.runtime_dir))
        env.update(self.env)
        return env

    def spawn(self, argv, env=None, **kwargs):
        """Starts a program as the test user on this desktop, in its own
        process group; it is ended with the session."""
        full_env = self.base_env()
        if env:
            full_env.update(env)
        proc = test_user.spawn_as(self.user, argv, full_env, **kwargs)
        self.procs.append(proc)
        return proc

    def run(self, argv, env=None, **kwargs):
        full_env = self.base_env()
        if env:
            full_env.update(env)
        return test_user.run_as(self.user, argv, full_env, **kwargs)

    def user_dir(self, prefix="tockwise-"):
        """A fresh folder the test user owns (the caller removes it)."""
        return test_user.private_dir(self.user, prefix, mode=0o755)

    # -- start-up ------------------------------------------------------------

    def _prepare_user_dirs(self):
        self.runtime_dir = test_user.private_dir(self.user, "tockwise-sway-runtime-")
        for name in ("config", "cache"):
            path = os.path.join(self.runtime_dir, name)
            os.mkdir(path, 0o700)
            os.chown(path, self.user.uid, self.user.gid)
        self.env.update({
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CONFIG_HOME": os.path.join(self.runtime_dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.runtime_dir, "cache"),
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "sway",
            "GDK_BACKEND": "wayland",
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            "GSETTINGS_BACKEND": "memory",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })

    def _write_user_file(self, name, text):
        path = os.path.join(self.runtime_dir, name)
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, self.user.uid, self.user.gid)
        return path

    def _start_user_session_bus(self):
        # The test user's bus; root (the test itself) may connect as well.
        config = self._write_user_file("session-bus.conf", f"""\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={self.runtime_dir}</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="root"/>
  </policy>
</busconfig>
""")
        env = {"PATH": "/usr/bin:/bin", **test_user.user_env(self.user, self.runtime_dir)}
        proc = test_user.spawn_as(self.user, ["dbus-daemon", "--nofork", "--print-address=1",
                                              f"--config-file={config}"],
                                  env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_sway(self):
        config = self._write_user_file(
            "sway.conf", SWAY_CONFIG.format(width=self.width, height=self.height) + self.extra_config)
        self.sway_log = os.path.join(self.dir, "sway.log")
        env = {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        with open(self.sway_log, "wb") as log:
            self.sway = self.spawn(["sway", "--config", config], env=env, stdout=log, stderr=log)

        def started():
            if self.sway.poll() is not None:
                raise RuntimeError(f"sway ended with status {self.sway.returncode}: {self._sway_log_tail()}")
            sockets = glob.glob(os.path.join(self.runtime_dir, f"sway-ipc.*.{self.sway.pid}.sock"))
            displays = [n for n in os.listdir(self.runtime_dir)
                        if n.startswith("wayland-") and not n.endswith(".lock")]
            return (sockets[0], displays[0]) if sockets and displays else None

        self.swaysock, display = _wait_for(started, 20, "sway")
        self.env.update({"SWAYSOCK": self.swaysock, "WAYLAND_DISPLAY": display})
        _wait_for(lambda: self.get_tree(), 10, "sway's IPC")

    def _start_keyboard(self):
        # Headless sway has no input devices: without a keyboard no window
        # ever gets the keyboard focus, and toolkits report none active.
        self.keyboard = self.spawn([VIRTUAL_KEYBOARD], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.keyboard.stdout.readline().strip() != b"ready":
            raise RuntimeError("the virtual keyboard did not start")

    def _sway_log_tail(self):
        try:
            with open(self.sway_log, "rb") as f:
                return f.read().decode("utf-8", "replace")[-2000:]
        except OSError:
            return ""

    # -- sway's IPC ------------------------------------------------------------

    def ipc(self, kind, payload=""):
        """One request on sway's IPC socket; the parsed reply, or None."""
        import socket
        data = payload.encode()
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(5)
                s.connect(self.swaysock)
                s.sendall(_IPC_MAGIC + struct.pack("=II", len(data), kind) + data)
                header = _read_exactly(s, 14)
                length, _ = struct.unpack("=II", header[6:])
                return json.loads(_read_exactly(s, length))
        except (OSError, ValueError):
            return None

    def watch_window_events(self, on_event):
        """Calls on_event(event) from a thread of its own for each window
        event sway sends (focus, title, new, close ...) until the session ends."""
        import socket
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.swaysock)
        data = b'["window"]'
        s.sendall(_IPC_MAGIC + struct.pack("=II", len(data), IPC_SUBSCRIBE) + data)

        def read():
            try:
                while True:
                    header = _read_exactly(s, 14)
                    length, kind = struct.unpack("=II", header[6:])
                    payload = _read_exactly(s, length)
                    if kind & 0x80000000:
                        on_event(json.loads(payload))
            except (OSError, ValueError):
                s.close()

        threading.Thread(target=read, daemon=True).start()

    def get_tree(self):
        return self.ipc(IPC_GET_TREE)

    def swaymsg(self, command):
        """Runs a sway command as the test user would (swaymsg); True on success."""
        out = self.run(["swaymsg", command], capture_output=True, text=True, timeout=15)
        return out.returncode == 0

    def views(self):
        """Every window (view) of the tree, with its sway facts."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        tree = self.get_tree()
        if tree:
            walk(tree)
        return found

    def view_of_pid(self, pid):
        for view in self.views():
            if view["pid"] == pid:
                return view
        return None

    def focused_view(self):
        for view in self.views():
            if view.get("focused"):
                return view
        return None

    def focus(self, con_id):
        return self.swaymsg(f"[con_id={con_id}] focus")

    # -- input ---------------------------------------------------------------

    def press_key(self, key="Shift_L"):
        """Presses and releases one key on a virtual keyboard of its own
        (wtype), as a keyboard would; returns once sway has read both."""
        out = self.run(["wtype", "-k", key], capture_output=True, text=True, timeout=15)
        if out.returncode != 0:
            raise RuntimeError(f"wtype -k {key} failed: {out.stderr.strip()}")


def _read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise OSError("sway closed the IPC socket")
        data += chunk
    return data


if __name__ == "__main__":
    # Runs a command as the test user on a private sway desktop: sway_session.py CMD ARGS...
    run_command_on(SwaySession(), sys.argv[1:])
