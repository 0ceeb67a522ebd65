#!/usr/bin/python3
"""Helper-only mode on a private desktop, side by side with a 1-s xprop
poller in the same run: time from a window activation to the replaced
frontmost.json (and to the poller's file) for each kind of front window
(xterm, the GTK fixture, the fixture with a large tree; with --browsers also
Firefox ESR and Chromium on a local page of about 2000 elements), the D-Bus messages
one snapshot sends (bench/capture_bench on the same desktop), and the idle
CPU of the helper plus the front application with the large tree in front.

Usage: bench/helper_mode_bench.py [--build build] [--rounds 25] [--idle 60] [--large 3000] [--browsers]
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import sys
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402
from capture_apps_bench import applications, serve, stop, wait_window  # noqa: E402

BROWSERS = ("Firefox ESR", "Chromium")

# What a simple poller does: once a second, ask for the active window and its
# owner's pid and title, and replace a file with them.
POLLER = r"""
out="$1"; seq=0
while sleep 1; do
  w=$(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$w" ] || continue
  pid=$(xprop -id "$w" _NET_WM_PID | sed -n 's/.* = //p')
  title=$(xprop -id "$w" _NET_WM_NAME | sed -n 's/.* = //p')
  seq=$((seq+1))
  printf '{"pid": %s, "sequence": %s, "title": %s}' "${pid:-0}" "$seq" "${title:-\"\"}" > "$out.tmp" && mv "$out.tmp" "$out"
done
"""


def read_snapshot(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None


def cpu_seconds(pid, children=False):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    if children:
        ticks += int(fields[13]) + int(fields[14])  # cutime + cstime of waited-for children
    return ticks / os.sysconf("SC_CLK_TCK")


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def percentile(values, p):
    values = sorted(values)
    k = (len(values) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def window_of(desktop, pid):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ids = desktop.xdotool("search", "--pid", str(pid)).split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    raise RuntimeError(f"no window for pid {pid}")


def start_fixture(desktop, fixture, args):
    proc = desktop.spawn([fixture, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    words = proc.stdout.readline().decode().split()
    if not words or words[0] != "ready":
        raise RuntimeError("fixture did not start")
    return proc, words[1]


def summary(values):
    if not values:
        return "no samples"
    return f"{statistics.median(values):7.1f} / {percentile(values, 95):7.1f} ms  (n={len(values)})"


def time_activations(count, activate, changes, frontmost, pid_of):
    """Times `count` activations. activate(i) brings a window of process
    pid_of(i) to the front; a watcher appends the monotonic time of every
    front-window change it sees to `changes`. Answers, in milliseconds, the
    time from that change to a replaced frontmost.json naming the process."""
    latencies = []
    for i in range(count):
        before = read_snapshot(frontmost) or {}
        seen = len(changes)
        activate(i)
        asked = time.monotonic()
        while len(changes) == seen and time.monotonic() - asked < 3:
            time.sleep(0.0005)
        if len(changes) == seen:
            continue  # already active: no change to time
        activated = changes[seen]
        while time.monotonic() - activated < 3:
            s = read_snapshot(frontmost)
            if s and s.get("pid") == pid_of(i) and s.get("sequence", 0) > before.get("sequence", 0):
                latencies.append((time.monotonic() - activated) * 1000)
                break
            time.sleep(0.001)
        time.sleep(0.3)
    return latencies


def activate_and_time(desktop, window, pid, changes, frontmost):
    """Activates `window`; answers (ms from the X change to a replaced file
    naming `pid`, that snapshot) or None."""
    before = read_snapshot(frontmost) or {}
    seen = len(changes)
    desktop.run(["xdotool", "windowactivate", window], timeout=10)
    asked = time.monotonic()
    while len(changes) == seen and time.monotonic() - asked < 3:
        time.sleep(0.0005)
    if len(changes) == seen:
        return None  # already active: no change to time
    activated = changes[seen]
    while time.monotonic() - activated < 3:
        s = read_snapshot(frontmost)
        if s and s.get("pid") == pid and s.get("sequence", 0) > before.get("sequence", 0):
            return (time.monotonic() - activated) * 1000, s
        time.sleep(0.0005)
    return None


def copy_bundle(build, work):
    """A copy of the built bundle under `work`; answers its folder."""
    app = os.path.join(work, "build", "bundle", "TockwiseCapture.app")
    shutil.copytree(os.path.join(build, "bundle", "TockwiseCapture.app"), app, symlinks=True)
    return app


def helper_frontmost(data):
    return os.path.join(data, "TockWise", "HelperState", "frontmost.json")


def wait_for_running_helper(frontmost):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not (read_snapshot(frontmost) or {}).get("sequence", 0) >= 4:
        time.sleep(0.05)


def start_helper(desktop, app, data):
    """Starts the bundle's helper-only mode with `data` as its data folder;
    answers the helper and its frontmost.json once it writes."""
    helper = desktop.spawn([os.path.join(app, "Contents", "MacOS", "tockwise-capture"), "--helper-only"],
                           env={"XDG_DATA_HOME": data}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frontmost = helper_frontmost(data)
    wait_for_running_helper(frontmost)
    return helper, frontmost


def watch_lines(desktop, argv, change_time=lambda line: time.monotonic()):
    """Starts `argv`, whose output lines tell of changes; answers the list,
    filled as lines arrive, of the monotonic times change_time(line) gives
    (None: the line is no change)."""
    changes = []
    spy = desktop.spawn(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def watch():
        for line in spy.stdout:
            at = change_time(line)
            if at is not None:
                changes.append(at)
    threading.Thread(target=watch, daemon=True).start()
    time.sleep(0.5)
    return changes


def report(name, latencies, activations):
    if not latencies:
        print(f"{name}: no activation measured of {activations}")
        return
    print(f"{name}: activation -> frontmost.json over {len(latencies)} of {activations}: "
          f"median {statistics.median(latencies):.1f} ms, p95 {percentile(latencies, 95):.1f} ms")


def x11_activation_latencies(desktop, app, data, activations):
    """The helper on the X11 desktop with two xterms, timed over
    `activations` switches; answers the helper, the xterms and the times."""
    terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
    windows = []
    for t in terms:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ids = desktop.xdotool("search", "--pid", str(t.pid)).split()
            if ids:
                windows.append(ids[-1])
                break
            time.sleep(0.1)
    helper, frontmost = start_helper(desktop, app, data)
    # The moment an X client sees _NET_ACTIVE_WINDOW change is the start.
    changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
    latencies = time_activations(
        activations, lambda i: desktop.run(["xdotool", "windowactivate", windows[i % 2]], timeout=10),
        changes, frontmost, lambda i: terms[i % 2].pid)
    return helper, terms, latencies


def snapshot_messages(desktop, build, pid):
    """D-Bus messages, round trips to the application and wall time of one
    whole snapshot, from capture_bench."""
    binary = os.path.join(build, "bench", "capture_bench")
    env = {**os.environ, **desktop.env, "TOCKWISE_BENCH_PID": str(pid), "TOCKWISE_BENCH_APP": "Tockwise-fixture-app"}
    out = subprocess.run([binary, "--benchmark_filter=BM_Snapshot"], env=env, capture_output=True, text=True).stdout
    m = re.search(r"BM_Snapshot\S*_median\s+(\S+ \S+).*dbus_messages=(\S+)(?:.*round_trips=(\S+))?", out)
    return (m.group(2), m.group(3) or "?", m.group(1)) if m else ("?", "?", "?")


def own_cpu_per_activation(desktop, proc, window, away, rounds=10):
    """Milliseconds of CPU `proc` spends per activation of its window, from
    `away` and back to it, with nothing else asking it anything."""
    desktop.run(["xdotool", "windowactivate", "--sync", away], timeout=10)
    time.sleep(0.5)
    before = cpu_seconds(proc.pid)
    for _ in range(rounds):
        desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
        time.sleep(0.4)
        desktop.run(["xdotool", "windowactivate", "--sync", away], timeout=10)
        time.sleep(0.4)
    return (cpu_seconds(proc.pid) - before) / rounds * 1000


def start_browsers(desktop, work):
    """Firefox ESR and Chromium on the long page, each settled with its
    window found: (name, process, window, pid)."""
    url = serve(work)
    started = []
    for name, pattern, argv, env in applications(work, url)[0]:
        if name not in BROWSERS:
            continue
        proc = desktop.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        started.append((name, proc, None, 0))
        window = wait_window(desktop, pattern, taken=[s[2] for s in started])
        if not window:
            raise RuntimeError(f"{name}: no window")
        started[-1] = (name, proc, window, int(desktop.xdotool("getwindowpid", window)))
    time.sleep(5)  # the pages settle
    return started


def check_browsers_alive(browsers):
    for name, proc, _, _ in browsers:
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended during the run ({proc.returncode})")


def stop_browsers(browsers):
    for _, proc, _, _ in browsers:
        stop(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--large", type=int, default=3000)
    parser.add_argument("--browsers", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    app = copy_bundle(args.build, work)
    fixture = os.path.join(args.build, "test-programs", "tockwise-fixture-app")
    data = os.path.join(work, "data")
    frontmost = helper_frontmost(data)
    polled = os.path.join(work, "poller.json")
    latencies = {"xterm": [], "GTK fixture": [], f"large tree (+{args.large} labels)": []}
    if args.browsers:
        latencies.update({name: [] for name in BROWSERS})
    browsers = []
    poller_latencies = {kind: [] for kind in latencies}
    from_named = {kind: [] for kind in latencies}
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
            small, small_window = start_fixture(desktop, fixture, [])
            large, large_window = start_fixture(desktop, fixture, ["--large", str(args.large)])
            kinds = list(latencies)
            # Every activation comes from a window of another kind.
            cycle = [(terms[0].pid, window_of(desktop, terms[0].pid), kinds[0]),
                     (small.pid, small_window, kinds[1]),
                     (terms[1].pid, window_of(desktop, terms[1].pid), kinds[0]),
                     (large.pid, large_window, kinds[2])]
            if args.browsers:
                browsers = start_browsers(desktop, work)
                for i, (name, _, window, pid) in enumerate(browsers):
                    cycle += [(terms[i % 2].pid, window_of(desktop, terms[i % 2].pid), kinds[0]), (pid, window, name)]

            # What the applications themselves do when their window comes to
            # the front (and leaves it), before any helper asks them anything.
            own_cpu = {kinds[1]: own_cpu_per_activation(desktop, small, small_window, cycle[0][1]),
                       kinds[2]: own_cpu_per_activation(desktop, large, large_window, cycle[0][1])}
            activation_cpu = {kinds[1]: cpu_seconds(small.pid), kinds[2]: cpu_seconds(large.pid)}

            poller = desktop.spawn(["sh", "-c", POLLER, "poller", polled])
            helper, _ = start_helper(desktop, app, data)
            # The moment an X client sees _NET_ACTIVE_WINDOW change is the start.
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
            # openbox sets it to None first; the window is named a moment later
            # (0.4 to 10 ms), which no client can act on sooner.
            named = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"],
                                lambda line: None if line.rstrip().endswith(" 0x0") else time.monotonic())

            for i in range(args.rounds * len(cycle)):
                pid, window, kind = cycle[i % len(cycle)]
                before = read_snapshot(frontmost) or {}
                polled_before = read_snapshot(polled) or {}
                seen, named_seen = len(changes), len(named)
                desktop.run(["xdotool", "windowactivate", window], timeout=10)
                asked = time.monotonic()
                while len(changes) == seen and time.monotonic() - asked < 3:
                    time.sleep(0.0005)
                if len(changes) == seen:
                    continue  # already active: no change to time
                activated = changes[seen]
                helper_done = poller_done = False
                while time.monotonic() - activated < 3 and not (helper_done and poller_done):
                    now = time.monotonic()
                    s = read_snapshot(frontmost)
                    if not helper_done and s and s.get("pid") == pid and \
                            s.get("sequence", 0) > before.get("sequence", 0):
                        latencies[kind].append((now - activated) * 1000)
                        helper_done = True
                        while len(named) == named_seen and time.monotonic() - now < 1:
                            time.sleep(0.0005)
                        if len(named) > named_seen:
                            from_named[kind].append((now - named[named_seen]) * 1000)
                    p = read_snapshot(polled)
                    if not poller_done and p and p.get("pid") == pid and \
                            p.get("sequence", 0) > polled_before.get("sequence", 0):
                        poller_latencies[kind].append((now - activated) * 1000)
                        poller_done = True
                    time.sleep(0.0005)
                # Activations fall anywhere in the poller's second.
                time.sleep(0.2 + random.random())

            for kind, proc in ((kinds[1], small), (kinds[2], large)):
                activation_cpu[kind] = (cpu_seconds(proc.pid) - activation_cpu[kind]) / len(latencies[kind]) * 1000

            # Idle with the large tree in front.
            desktop.run(["xdotool", "windowactivate", "--sync", large_window], timeout=10)
            time.sleep(2)
            wall = time.monotonic()
            helper_cpu, app_cpu, poller_cpu = cpu_seconds(helper.pid), cpu_seconds(large.pid), \
                cpu_seconds(poller.pid, children=True)
            time.sleep(args.idle)
            seconds = time.monotonic() - wall
            idle_helper = (cpu_seconds(helper.pid) - helper_cpu) / seconds * 100
            idle_app = (cpu_seconds(large.pid) - app_cpu) / seconds * 100
            idle_poller = (cpu_seconds(poller.pid, children=True) - poller_cpu) / seconds * 100
            rss = peak_rss_mb(helper.pid)

            # A snapshot reads the application in front.
            messages = {}
            for kind, proc, window in ((kinds[1], small, small_window), (kinds[2], large, large_window)):
                desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                time.sleep(1)
                messages[kind] = snapshot_messages(desktop, args.build, proc.pid)
            check_browsers_alive(browsers)
    finally:
        stop_browsers(browsers)
        shutil.rmtree(work, ignore_errors=True)

    print(f"cores: {os.cpu_count()}, load average: {os.getloadavg()[0]:.1f}")
    print("activation -> replaced file, median / p95:")
    print(f"  {'front window':32} {'helper (frontmost.json)':32} {'1-s xprop poller':32} "
          "helper, from the window being named")
    for kind in latencies:
        print(f"  {kind:32} {summary(latencies[kind]):32} {summary(poller_latencies[kind]):32} "
              f"{summary(from_named[kind])}")
    print("application CPU per activation (to the front and away again): alone / with the helper")
    for kind in own_cpu:
        print(f"  {kind:32} {own_cpu[kind]:7.1f} / {activation_cpu[kind]:7.1f} ms")
    print("one snapshot (capture_bench, median): D-Bus messages sent, round trips to the application, wall time")
    for kind, (count, round_trips, wall_time) in messages.items():
        print(f"  {kind:32} {count} messages, {round_trips} round trips, {wall_time}")
    print(f"idle over {args.idle:.0f} s, large tree in front: helper {idle_helper:.3f} % + application "
          f"{idle_app:.3f} % = {idle_helper + idle_app:.3f} % of one core; poller {idle_poller:.3f} %")
    print(f"helper peak memory (VmHWM): {rss:.1f} MB")


if __name__ == "__main__":
    main()
