"""A private GNOME Shell session for tests and benchmarks: headless
gnome-shell on Wayland (one virtual monitor) under a private session bus, with
the test desktop's private system bus and dbusmock's logind.

The project's Shell extension is installed for the test user (the session's
own XDG_DATA_HOME) and, unless told otherwise, enabled through GSettings before
the shell starts. The shell runs in unsafe mode so that tests can switch
windows through its Eval call: the product's extension has no input of any
kind. Clients started with `spawn` are native Wayland clients.
"""

import json
import os
import shutil
import signal
import subprocess

import dbus

from desktop_session import DesktopSession, _wait_for, run_command_on

EXTENSION_UUID = "window-list@capture.tockwise.com"
WINDOW_LIST = "com.tockwise.Capture.WindowList"
WINDOW_LIST_PATH = "/com/tockwise/Capture/WindowList"
SHELL = "org.gnome.Shell"
SHELL_PATH = "/org/gnome/Shell"
IDLE_MONITOR = "org.gnome.Mutter.IdleMonitor"


class GnomeSession(DesktopSession):
    def __init__(self, extension_dir, width=1280, height=800, extension_enabled=True, before_shell=None):
        """`extension_dir` is the extension as the bundle ships it;
        `before_shell(session)` runs once the buses are up, before the shell
        takes its names (a stand-in notification service goes there)."""
        super().__init__(width=width, height=height, window_manager=False)
        self.extension_dir = extension_dir
        self.extension_enabled = extension_enabled
        self.before_shell = before_shell
        self.shell = None
        self.shell_log = os.path.join(self.dir, "gnome-shell.log")

    def _start_programs(self):
        self._set_environment()
        self._start_session_bus()
        self._start_system_bus()
        self._start_logind_mock()
        self._install_extension()
        if self.before_shell:
            self.before_shell(self)
        self._start_shell()

    def base_env(self):
        """Native Wayland clients: no X display is passed on."""
        env = super().base_env()
        env.pop("DISPLAY", None)
        return env

    def _set_environment(self):
        self.env.update({
            "XDG_RUNTIME_DIR": self._mkdir("xdg-runtime", mode=0o700),
            "XDG_CONFIG_HOME": self._mkdir("xdg-config"),
            "XDG_CACHE_HOME": self._mkdir("xdg-cache"),
            "XDG_DATA_HOME": self._mkdir("xdg-data"),
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "WAYLAND_DISPLAY": "wayland-0",
            "GDK_BACKEND": "wayland",
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            # The shell and gsettings share one settings file; the memory
            # backend of the X11 desktop would give each process its own.
            "GSETTINGS_BACKEND": "keyfile",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })

    def extension_install_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions", EXTENSION_UUID)

    def _install_extension(self):
        shutil.copytree(self.extension_dir, self.extension_install_dir())
        enabled = f"['{EXTENSION_UUID}']" if self.extension_enabled else "@as []"
        # No welcome tour over the first windows.
        for key, value in (("enabled-extensions", enabled), ("disable-user-extensions", "false"),
                           ("welcome-dialog-last-shown-version", "'999'")):
            self.run(["gsettings", "set", "org.gnome.shell", key, value], check=True, timeout=30,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Software rendering: every animation frame holds the Shell's main loop.
        self.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-animations", "false"], check=True,
                 timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _start_shell(self):
        with open(self.shell_log, "wb") as log:
            self.shell = self.spawn(["gnome-shell", "--headless", "--wayland", "--unsafe-mode", "--no-x11",
                                     "--virtual-monitor", f"{self.width}x{self.height}"],
                                    stdout=log, stderr=subprocess.STDOUT)
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.env["WAYLAND_DISPLAY"])

        def ready():
            if self.shell.poll() is not None:
                raise RuntimeError(f"gnome-shell ended with {self.shell.returncode}: {self.shell_log_tail()}")
            return os.path.exists(socket) and self._eval_ready()

        _wait_for(ready, 60, "gnome-shell")
        # A login starts in the overview, which holds the keyboard; and a
        # headless shell has no keyboard at all, so no client would ever be
        # told it has the focus (GTK marks no window active then). A virtual
        # keyboard stands in for the one a real seat has.
        self.eval("""(() => { Main.overview.hide();
            const Clutter = imports.gi.Clutter;
            global._tockwiseTestKeyboard = Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            return true; })()""")
        _wait_for(lambda: self.eval("Main.overview.visible || Main.modalCount > 0") is False, 15, "the overview hidden")
        if self.extension_enabled:
            _wait_for(self.window_list_running, 30, "the window-list extension")

    def _eval_ready(self):
        try:
            return self.eval("Main.layoutManager._startingUp === false") is True
        except dbus.DBusException:
            return False

    def shell_log_tail(self, lines=20):
        try:
            with open(self.shell_log, "rb") as f:
                return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])
        except OSError:
            return ""

    # -- the shell's own interfaces (test hooks) ---------------------------

    def eval(self, code):
        """Runs JavaScript in the shell (unsafe mode) and returns its JSON result."""
        shell = dbus.Interface(self.session_bus().get_object(SHELL, SHELL_PATH), SHELL)
        ok, result = shell.Eval(code, timeout=10)
        if not ok:
            raise RuntimeError(f"Eval failed: {result}")
        return json.loads(result) if result else None

    def window_list_running(self):
        return self.session_bus().name_has_owner(WINDOW_LIST)

    def extensions(self):
        return dbus.Interface(self.session_bus().get_object(SHELL, SHELL_PATH), "org.gnome.Shell.Extensions")

    def extension_state(self):
        """The extension's state as the shell reports it (1 enabled, 2 disabled...)."""
        info = self.extensions().GetExtensionInfo(EXTENSION_UUID)
        return int(info.get("state", 0))

    def windows(self):
        """Every managed window: id, pid, title, focused, app id, native Wayland or not."""
        return self.eval("""global.display.list_all_windows().map(w => ({
            id: w.get_id(), pid: w.get_pid(), title: w.get_title(),
            focused: w.has_focus(), app: w.get_gtk_application_id() || w.get_wm_class(),
            wayland: w.get_client_type() === Meta.WindowClientType.WAYLAND}))""")

    def window_of(self, pid, timeout=20):
        """The id of the first window of `pid`, once it has one."""
        def find():
            return next((w["id"] for w in self.windows() if w["pid"] == pid), None)
        return _wait_for(find, timeout, f"a window of pid {pid}")

    def focused_window(self):
        return self.eval("(w => w ? w.get_id() : 0)(global.display.get_focus_window())")

    def transient_for(self, window_id):
        """The id of the window that `window_id` belongs to (a dialog's parent), or 0."""
        return self.eval(f"""(w => w && w.get_transient_for() ? w.get_transient_for().get_id() : 0)(
            global.display.list_all_windows().find(w => w.get_id() == {int(window_id)}))""")

    def activate(self, window_id, timeout=10):
        """Brings a window to the front as a click would; returns once it has
        the focus. A window that is not shown yet takes no focus, so the
        request is repeated until it does."""
        code = f"""(w => {{ if (!w) return false;
            if (!w.has_focus()) w.activate(global.get_current_time()); return true; }})(
            global.display.list_all_windows().find(w => w.get_id() == {int(window_id)}))"""

        def focused():
            if not self.eval(code):
                raise RuntimeError(f"no window {window_id}")
            return self.focused_window() == int(window_id)

        _wait_for(focused, timeout, f"window {window_id} focused")

    def press_keys(self, *keys):
        """Types one chord on the test keyboard: press_keys("Control_L", "q")."""
        names = json.dumps(list(keys))
        self.eval(f"""(() => {{ const Clutter = imports.gi.Clutter;
            const keyboard = global._tockwiseTestKeyboard;
            const keys = {names}.map(name => Clutter[`KEY_${{name}}`]);
            let t = GLib.get_monotonic_time();
            for (const key of keys) keyboard.notify_keyval(t++, key, Clutter.KeyState.PRESSED);
            for (const key of keys.reverse()) keyboard.notify_keyval(t++, key, Clutter.KeyState.RELEASED);
            return true; }})()""")

    def move_pointer(self, dx, dy):
        """Moves the pointer by (dx, dy) on a test pointer, as a mouse does."""
        self.eval(f"""(() => {{ const Clutter = imports.gi.Clutter;
            global._tockwiseTestPointer ||= Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            global._tockwiseTestPointer.notify_relative_motion(GLib.get_monotonic_time(), {float(dx)}, {float(dy)});
            return true; }})()""")

    def idle_monitor_owner(self):
        """The unique name that owns Mutter's idle monitor, or None."""
        try:
            return str(self.session_bus().get_name_owner(IDLE_MONITOR))
        except dbus.DBusException:
            return None

    def restart_shell(self):
        """Ends GNOME Shell and starts a new one, as a crashed Shell is
        brought back; the old one must end on SIGTERM by its own hand."""
        old = self.shell
        old.terminate()
        status = old.wait(timeout=15)
        if status not in (0, -signal.SIGTERM):
            raise RuntimeError(f"gnome-shell ended with {status} on SIGTERM: {self.shell_log_tail()}")
        self.procs.remove(old)
        _wait_for(lambda: not self.session_bus().name_has_owner(SHELL), 15, "the old shell to leave the bus")
        self._start_shell()

    def close_window(self, window_id):
        """What a title bar's close button does: the compositor asks the client to close."""
        self.eval(f"""global.display.list_all_windows().find(w => w.get_id() == {int(window_id)})
            .delete(global.get_current_time())""")


class GnomeNotifications:
    """What GNOME Shell's own notification service shows, recorded by a test
    hook inside the shell, and the user's choice of an action on it."""

    def __init__(self, session):
        self.session = session
        session.eval("""(() => {
            const daemon = Main.notificationDaemon._fdoNotificationDaemon;
            if (global._tockwiseShown) return true;
            global._tockwiseShown = [];
            const notify = daemon.NotifyAsync;
            daemon.NotifyAsync = function (params, invocation) {
                const [appName, replacesId, icon, summary, body, actions] = params;
                const id = replacesId || this._nextNotificationId;
                global._tockwiseShown.push({ id, appName, summary, body, actions, timeout: params[7] });
                return notify.call(this, params, invocation);
            };
            return true; })()""")

    def notifications(self):
        """Every notification shown since the hook was set, oldest first, in
        the shape of the stand-in service's records."""
        shown = []
        for n in self.session.eval("global._tockwiseShown"):
            actions = n["actions"]
            shown.append({"id": n["id"], "app_name": n["appName"], "summary": n["summary"], "body": n["body"],
                          "actions": dict(zip(actions[::2], actions[1::2])), "expire_timeout": n["timeout"]})
        return shown

    def on_screen(self, notification_id):
        return self.session.eval(f"""(n => !!(n && n.notification))(
            Main.notificationDaemon._fdoNotificationDaemon._notifications[{int(notification_id)}])""")

    def choose(self, notification_id, label):
        """Clicks the notification's button with that label, as the user would."""
        return self.session.eval(f"""(n => {{
            const action = n && n.notification && n.notification.actions.find(a => a.label === {json.dumps(label)});
            if (!action) return false;
            action.callback(); return true; }})(
            Main.notificationDaemon._fdoNotificationDaemon._notifications[{int(notification_id)}])""")

    def emit_action(self, notification_id, key):
        """Reports an action the notification never offered, or for another notification."""
        self.session.eval(f"""Main.notificationDaemon._fdoNotificationDaemon._emitActionInvoked(
            {int(notification_id)}, {json.dumps(key)})""")


if __name__ == "__main__":
    # Runs a command on a private GNOME Shell: gnome_session.py EXTENSION_DIR CMD ARGS...
    import sys
    run_command_on(GnomeSession(sys.argv[1]), sys.argv[2:])
