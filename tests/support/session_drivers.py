"""One driver per test desktop (X11 with openbox, GNOME Shell, KWin, sway), so
that a check written once runs on each: it starts the desktop, starts the
fixture application on it, brings a window to the front, closes it as its
title bar would, and names the process that manages the windows (openbox or
the compositor), which a test may freeze."""

import os

from capture_tools import FixtureApp
from desktop_session import DesktopSession
from gnome_tools import WaylandFixture, gnome_session
from harness import Bundle
from kwin_session import KWinSession
from sway_session import SwaySession
from sway_tools import focus, view_of
import test_user


class X11Driver:
    name = "x11"
    # The fixture's application as the snapshots name it: X11 after the
    # window's class, Wayland after its application id.
    fixture_app_name = "Tockwise-fixture-app"
    # Whether the front window keeps its number in the snapshots while the
    # window manager is frozen: the X server still answers for openbox, and
    # KWin's last report stands.
    numbers_windows_when_frozen = True

    def __init__(self):
        self.desktop = DesktopSession().start()
        self.desktop.set_a11y_enabled(True)

    @property
    def window_manager(self):
        return self.desktop.window_manager_proc

    def new_bundle(self, folder):
        return Bundle(os.path.join(folder, "project"))

    def drop_bundle(self, bundle):
        pass

    def start_app(self, *args, env=None):
        return FixtureApp(self.desktop, *args, env=env)

    def activate(self, app):
        app.activate()

    def close(self, app):
        self.desktop.run(["wmctrl", "-i", "-c", hex(app.window)], check=True, timeout=15)


class GnomeDriver(X11Driver):
    name = "gnome"
    fixture_app_name = "tockwise-fixture-app"
    # The window list is asked at each snapshot, and a frozen Shell answers
    # nothing: the accessibility bus names the front window, without a number.
    numbers_windows_when_frozen = False

    def __init__(self):
        self.desktop = gnome_session()

    @property
    def window_manager(self):
        return self.desktop.shell

    def start_app(self, *args, env=None):
        return WaylandFixture(self.desktop, *args, env=env)

    def activate(self, app):
        self.desktop.activate(app.window)

    def close(self, app):
        self.desktop.close_window(app.window)


class KWinDriver(X11Driver):
    name = "kwin"
    fixture_app_name = "tockwise-fixture-app"

    def __init__(self):
        self.desktop = KWinSession().start()
        self.desktop.set_a11y_enabled(True)

    @property
    def window_manager(self):
        return self.desktop.kwin

    def start_app(self, *args, env=None):
        app = FixtureApp(self.desktop, *args, env=env)
        # KWin numbers its windows itself and tells only the shell's script:
        # the first snapshot of the window tells the test.
        app.window = 0
        return app

    def activate(self, app):
        self.desktop.activate(app.pid)

    def close(self, app):
        self.desktop.close_window(app.pid)


class SwayDriver(X11Driver):
    name = "sway"
    fixture_app_name = "tockwise-fixture-app"
    # sway's tree is read at each snapshot, and a frozen sway answers nothing.
    numbers_windows_when_frozen = False

    def __init__(self):
        self.desktop = SwaySession().start()
        self.desktop.set_a11y_enabled(True)

    @property
    def window_manager(self):
        return self.desktop.sway

    def new_bundle(self, folder):
        # The shell runs as the test user: its bundle copy and data are that user's.
        root = self.desktop.user_dir("tockwise-project-")
        bundle = Bundle(root)
        test_user.chown_tree(root, self.desktop.user)
        return bundle

    def drop_bundle(self, bundle):
        test_user.remove_dir(bundle.root)

    def start_app(self, *args, env=None):
        app = FixtureApp(self.desktop, *args, env=env)
        app.window = view_of(self.desktop, app.pid)["id"]
        return app

    def activate(self, app):
        focus(self.desktop, app.pid)

    def close(self, app):
        assert self.desktop.swaymsg(f"[con_id={app.window}] kill"), "swaymsg kill"


DRIVERS = {driver.name: driver for driver in (X11Driver, GnomeDriver, KWinDriver, SwayDriver)}
