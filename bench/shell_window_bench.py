"""Window shell figures on a private desktop, with the shell's test backend:

- time from the backend writing its window address to the page's first paint
  on screen (a pixel of the page's colour read back from the X server), with
  the page's own view of it (navigation start and first animation frame);
- memory of the shell in app mode once the page is shown: the shell process,
  and WebKit's web and network processes apart (RSS and PSS).

  /usr/bin/python3 bench/shell_window_bench.py [RUNS] [--compositing]

The test desktop switches WebKit's compositing off; --compositing allows it,
as a normal session does."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))
os.environ.setdefault("TOCKWISE_BUILD_DIR", os.path.join(SOURCE, "build"))

from conftest import Bundle, Shell  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from shell_tools import ShellRun, wait_until  # noqa: E402

PAGE = """<!doctype html><title>bench</title>
<style>html,body{margin:0;height:100%;background:#ff00ff}</style>
<script>
requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch('/mark/painted?origin=' + performance.timeOrigin + '&frame=' + (performance.timeOrigin + performance.now()))));
</script>"""

# Reads one screen pixel until it has the page's colour; prints the wall time.
PIXEL_PROBE = """
import sys, time
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
x, y = root.get_width() // 2, root.get_height() // 2
print("ready", flush=True)
deadline = time.time() + 60
while time.time() < deadline:
    pixbuf = Gdk.pixbuf_get_from_window(root, x, y, 1, 1)
    if pixbuf and pixbuf.get_pixels()[:3] == b"\\xff\\x00\\xff":
        print(time.time(), flush=True)
        break
    time.sleep(0.002)
"""


def memory(pid):
    figures = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    figures[key] = int(rest.split()[0]) / 1024
    except OSError:
        pass
    return figures


def children(pid, pattern):
    out = subprocess.run(["pgrep", "-P", str(pid), "-f", pattern], capture_output=True, text=True)
    return [int(p) for p in out.stdout.split()]


def one_run(desktop, root, index):
    bundle = Bundle(os.path.join(root, f"run-{index}"))
    shells = []

    def start(b, env=None):
        shell = Shell(desktop, b, (), env)
        shells.append(shell)
        return shell

    run = ShellRun(desktop, bundle, start, pages={"index.html": PAGE}, gate=True)
    try:
        run.base_url()
        time.sleep(1.0)  # the shell is supervising, waiting for the address
        probe = desktop.spawn(["/usr/bin/python3", "-c", PIXEL_PROBE], stdout=subprocess.PIPE, text=True)
        assert probe.stdout.readline().strip() == "ready"
        run.open_gate()
        painted_on_screen = float(probe.stdout.readline())
        written = wait_until(lambda: run.log.events("window_url"), 10)[0]["time"]
        mark = wait_until(lambda: [r for r in run.log.records() if r.get("path", "").startswith("/mark/painted")], 10)
        query = dict(part.split("=") for part in mark[0]["path"].split("?", 1)[1].split("&"))
        time.sleep(2)  # settled
        shell_pid = run.shell.pid
        web = [memory(p) for p in children(shell_pid, "WebKitWebProcess")]
        network = [memory(p) for p in children(shell_pid, "WebKitNetworkProcess")]
        return {
            "screen": (painted_on_screen - written) * 1000,
            "navigation": (float(query["origin"]) / 1000 - written) * 1000,
            "frame": (float(query["frame"]) / 1000 - written) * 1000,
            "shell": memory(shell_pid),
            "web": web[0] if web else {},
            "network": network[0] if network else {},
        }
    finally:
        for shell in shells:
            shell.stop()


def summary(values):
    values = sorted(values)
    return f"median {statistics.median(values):7.1f}  min {values[0]:7.1f}  max {values[-1]:7.1f}"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(args[0]) if args else 5
    with tempfile.TemporaryDirectory() as root, DesktopSession() as desktop:
        if "--compositing" in sys.argv:
            desktop.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        results = [one_run(desktop, root, i) for i in range(runs)]
    print(f"Window shell, {runs} launches (ms from the window address being written)")
    print(f"  navigation start (page clock)   {summary([r['navigation'] for r in results])}")
    print(f"  first animation frame (page)    {summary([r['frame'] for r in results])}")
    print(f"  first paint on screen           {summary([r['screen'] for r in results])}")
    print("Memory with the page shown (MiB, median)")
    for key, label in (("shell", "shell process"), ("web", "web process"), ("network", "network process")):
        rss = statistics.median(r[key].get("Rss", 0) for r in results)
        pss = statistics.median(r[key].get("Pss", 0) for r in results)
        print(f"  {label:18} RSS {rss:6.1f}  PSS {pss:6.1f}")


if __name__ == "__main__":
    main()
