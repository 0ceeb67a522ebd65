"""A stand-in notification service (dbusmock's notification_daemon template)
on a test desktop's session bus: it records every Notify call and can emit
ActionInvoked as if the user had picked an action."""

import subprocess
import time

import dbus

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class NotificationDaemon:
    def __init__(self, desktop):
        self.desktop = desktop
        self.proc = desktop.spawn(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not desktop.session_bus().name_has_owner(NAME):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("notification daemon mock did not start")
            time.sleep(0.05)

    def _mock(self):
        return dbus.Interface(self.desktop.session_bus().get_object(NAME, PATH), "org.freedesktop.DBus.Mock")

    def notifications(self):
        """Every Notify call so far, oldest first, with the id the mock gave it
        (the template numbers notifications from 1)."""
        shown = []
        for _, method, args in self._mock().GetCalls():
            if method != "Notify":
                continue
            actions = [str(a) for a in args[5]]
            shown.append({
                "id": int(args[1]) or len(shown) + 1,
                "app_name": str(args[0]),
                "summary": str(args[3]),
                "body": str(args[4]),
                "actions": dict(zip(actions[::2], actions[1::2])),
                "hints": {str(k): v for k, v in args[6].items()},
                "expire_timeout": int(args[7]),
            })
        return shown

    def invoke_action(self, notification_id, action):
        self._mock().EmitSignal(NAME, "ActionInvoked", "us", [dbus.UInt32(notification_id), action])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
