"""A private desktop for tests, benchmarks and the run command.

Xvfb (display chosen with -displayfd), openbox, a private session bus (the
accessibility bus is activated from it), and a private system bus on which
python3-dbusmock stands in for logind. Nothing of the user's own session is
touched: every address lives in `env`, which callers pass to the programs they
start. `stop()` ends every process the session started, also after a failure.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import dbus

LOGIND = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"
MOCK_IFACE = "org.freedesktop.DBus.Mock"
SESSION_ID = "c1"


def _wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


class DesktopSession:
    # Users besides the bus's owner who may connect to the private system bus.
    system_bus_users = ()

    def __init__(self, width=1280, height=860, window_manager=True, x_extensions_off=()):
        self.width = width
        self.height = height
        self.window_manager = window_manager
        self.x_extensions_off = x_extensions_off
        self.procs = []
        self.dir = tempfile.mkdtemp(prefix="tockwise-desktop-")
        self.env = {}
        self.display = None
        self._system_bus = None
        self._session_bus = None

    # -- start and stop ----------------------------------------------------

    def start(self):
        # A terminate signal must still run stop(), or the session's programs outlive us.
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL):
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
        try:
            self._start_programs()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_programs(self):
        """The session's own programs, in order; a subclass names its own."""
        self._start_xvfb()
        self._start_session_bus()
        self._start_system_bus()
        self._start_logind_mock()
        if self.window_manager:
            self._start_openbox()

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        self.procs.clear()
        # Bus-activated services (the accessibility bus and registry) leave the
        # session's process groups; they end when their bus goes away.
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def base_env(self):
        """The environment of a program on this desktop."""
        return {**os.environ, **self.env}

    def spawn(self, argv, env=None, **kwargs):
        """Starts a program on this desktop in its own process group; it is
        ended with the session."""
        full_env = self.base_env()
        if env:
            full_env.update(env)
        proc = subprocess.Popen(argv, env=full_env, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset",
             *[argument for name in self.x_extensions_off for argument in ("-extension", name)]],
            pass_fds=(write_fd,), start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number.decode().strip()
        self.env.update({
            "DISPLAY": self.display,
            "XDG_SESSION_TYPE": "x11",
            "GDK_BACKEND": "x11",
            "XDG_RUNTIME_DIR": self._mkdir("xdg-runtime", mode=0o700),
            "XDG_CONFIG_HOME": self._mkdir("xdg-config"),
            "XDG_CACHE_HOME": self._mkdir("xdg-cache"),
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            "GSETTINGS_BACKEND": "memory",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })

    def _start_bus(self, config_args, name):
        proc = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--print-address=1", *config_args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
            env={**os.environ, **self.env})
        self.procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError(f"{name} bus did not start")
        return address

    def _start_session_bus(self):
        address = self._start_bus(["--session"], "session")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_system_bus(self):
        config = os.path.join(self.dir, "system-bus.conf")
        with open(config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
%s
  </policy>
</busconfig>
""" % (self.dir, "".join(f'    <allow user="{user}"/>\n' for user in self.system_bus_users)))
        address = self._start_bus([f"--config-file={config}"], "system")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address

    def _start_logind_mock(self):
        env = {**os.environ, **self.env}
        proc = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(proc)
        _wait_for(lambda: self.system_bus().name_has_owner(LOGIND), 15, "logind mock")
        self.logind_manager().AddSeat("seat0")
        self.logind_manager().AddSession(SESSION_ID, "seat0", dbus.UInt32(os.getuid()), "tester", True)
        self.env["XDG_SESSION_ID"] = SESSION_ID

    def _start_openbox(self):
        self.window_manager_proc = self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL)
        _wait_for(lambda: self._xprop_root("_NET_SUPPORTING_WM_CHECK"), 15, "openbox")

    def stop_window_manager(self):
        """Ends openbox as a window manager ends: its windows stay."""
        self.window_manager_proc.terminate()
        assert self.window_manager_proc.wait(timeout=10) == 0, "openbox did not end cleanly"

    def _mkdir(self, name, mode=0o755):
        path = os.path.join(self.dir, name)
        os.makedirs(path, mode=mode, exist_ok=True)
        return path

    def _xprop_root(self, prop):
        out = subprocess.run(["xprop", "-root", prop], env={**os.environ, **self.env},
                             capture_output=True, text=True)
        return out.returncode == 0 and "not found" not in out.stdout and "no such atom" not in out.stdout

    # -- buses -------------------------------------------------------------

    def system_bus(self):
        if self._system_bus is None:
            self._system_bus = dbus.bus.BusConnection(self.env["DBUS_SYSTEM_BUS_ADDRESS"])
        return self._system_bus

    def session_bus(self):
        if self._session_bus is None:
            self._session_bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        return self._session_bus

    def logind_manager(self):
        return dbus.Interface(self.system_bus().get_object(LOGIND, LOGIND_PATH), MOCK_IFACE)

    def logind_session(self):
        path = f"{LOGIND_PATH}/session/{SESSION_ID}"
        return dbus.Interface(self.system_bus().get_object(LOGIND, path), MOCK_IFACE)

    # -- events the shell reacts to ----------------------------------------

    def emit_prepare_for_sleep(self, sleeping):
        self.logind_manager().EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                         [dbus.Boolean(sleeping)])

    def emit_prepare_for_shutdown(self, shutting_down):
        self.logind_manager().EmitSignal("org.freedesktop.login1.Manager", "PrepareForShutdown", "b",
                                         [dbus.Boolean(shutting_down)])

    def emit_session_lock(self):
        self.logind_session().EmitSignal("org.freedesktop.login1.Session", "Lock", "", [])

    def emit_session_unlock(self):
        self.logind_session().EmitSignal("org.freedesktop.login1.Session", "Unlock", "", [])

    def set_idle_hint(self, idle, since_monotonic):
        """Sets the session's idle hint as a desktop does, with its change
        announced; `since_monotonic` in seconds of CLOCK_MONOTONIC."""
        self.logind_session().UpdateProperties("org.freedesktop.login1.Session", {
            "IdleHint": dbus.Boolean(idle),
            "IdleSinceHintMonotonic": dbus.UInt64(int(since_monotonic * 1e6)),
        })

    def emit_screensaver_active(self, active, interface="org.freedesktop.ScreenSaver"):
        """Emits ActiveChanged from a throwaway service on the session bus."""
        bus = self.session_bus()
        message = dbus.lowlevel.SignalMessage("/org/freedesktop/ScreenSaver", interface, "ActiveChanged")
        message.append(dbus.Boolean(active))
        bus.send_message(message)
        bus.flush()

    # -- accessibility -----------------------------------------------------

    def a11y_status(self):
        obj = self.session_bus().get_object("org.a11y.Bus", "/org/a11y/bus")
        return dbus.Interface(obj, "org.freedesktop.DBus.Properties")

    def set_a11y_enabled(self, enabled):
        self.a11y_status().Set("org.a11y.Status", "IsEnabled", dbus.Boolean(enabled))

    def a11y_bus(self):
        """A new connection to the accessibility bus the session bus names now."""
        launcher = self.session_bus().get_object("org.a11y.Bus", "/org/a11y/bus")
        return dbus.bus.BusConnection(str(launcher.GetAddress(dbus_interface="org.a11y.Bus")))

    def registry_pid(self, bus):
        """The process of the accessibility registry on `bus`, 0 when none runs."""
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        try:
            return int(daemon.GetConnectionUnixProcessID("org.a11y.atspi.Registry",
                                                         dbus_interface="org.freedesktop.DBus"))
        except dbus.DBusException:
            return 0

    def a11y_enabled(self):
        return bool(self.a11y_status().Get("org.a11y.Status", "IsEnabled"))

    # -- helpers -----------------------------------------------------------

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.base_env(), **kwargs)

    def xdotool(self, *args):
        out = self.run(["xdotool", *args], capture_output=True, text=True, timeout=15)
        return out.stdout.strip()

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], timeout=30, check=True)


def run_command_on(session, argv):
    """Runs `argv` on `session` until it ends (Ctrl+C is passed on); exits
    with its status. For the session modules run as commands."""
    with session:
        proc = session.spawn(argv)
        try:
            sys.exit(proc.wait())
        except KeyboardInterrupt:
            proc.send_signal(signal.SIGINT)
            sys.exit(proc.wait())


if __name__ == "__main__":
    # Runs a command on a private desktop: desktop_session.py CMD ARGS...
    run_command_on(DesktopSession(), sys.argv[1:])
