"""Takes the README's screenshots of the window shell on a private desktop:
the window with the sample backend's page, the close confirmation and the
status menu. Writes PNG files into the folder given (default docs/).

  /usr/bin/python3 tests/support/shell_screenshots.py [FOLDER]"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
os.environ.setdefault("TOCKWISE_BUILD_DIR", os.path.join(SOURCE, "build"))

from harness import Bundle, Shell  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from shell_tools import (WINDOW_TITLE, focus, status_item_names, wait_for_dialog, wait_until,  # noqa: E402
                         window_title)


def main_window(desktop, pid):
    def find():
        out = desktop.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".")
        return next((int(w) for w in out.split() if window_title(desktop, int(w)) == WINDOW_TITLE), None)
    return wait_until(find, 30, what="the window")


def main():
    out_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "docs"))
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as root, DesktopSession(width=1280, height=860) as desktop:
        bundle = Bundle(os.path.join(root, "project"))
        shell = Shell(desktop, bundle, env={"TOCKWISE_BACKEND_PORT": "0"})
        try:
            window = main_window(desktop, shell.pid)
            time.sleep(4)  # the page's first timeline refresh
            desktop.screenshot(os.path.join(out_dir, "shell-window.png"))

            focus(desktop, window)
            desktop.xdotool("key", "ctrl+q")
            wait_for_dialog(desktop, shell.pid, "Close Tockwise Capture?")
            time.sleep(0.5)
            desktop.screenshot(os.path.join(out_dir, "shell-close-confirmation.png"))
            desktop.xdotool("key", "Return")
            time.sleep(0.5)

            [name] = wait_until(lambda: status_item_names(desktop, shell.pid), 10, what="the status item")
            icon = os.path.join(bundle.app, "Contents", "Resources", "tockwise-capture.svg")
            host = desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "status_menu_host.py"), name, icon])
            time.sleep(3)
            desktop.screenshot(os.path.join(out_dir, "shell-status-menu.png"))
            host.terminate()
        finally:
            shell.stop()
    for name in ("shell-window.png", "shell-close-confirmation.png", "shell-status-menu.png"):
        subprocess.run(["convert", os.path.join(out_dir, name), "-strip", os.path.join(out_dir, name)], check=False)
        print(os.path.join(out_dir, name))


if __name__ == "__main__":
    main()
