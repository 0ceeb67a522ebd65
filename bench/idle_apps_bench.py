#!/usr/bin/python3
"""What capture adds at rest to the front application's own cost, on real
applications, with this build's helper beside another build's in one run.

For each application (the GTK fixture with a large tree, gedit, Firefox ESR
and Chromium on a local page of about 2000 elements, LibreOffice Writer on a
small document), on one private desktop with the accessibility switch on and
the application in front and nothing happening, windows of --window seconds
take turns (in a shuffled order per round): the application alone, with this
build's helper, and with the other build's (--other). A window measures the
CPU time (schedstat, every thread) of the application's whole process tree
and of the helper. Answers, per variant, the median over rounds of: the
application's share of a core, the helper's, and what capture adds (helper +
application − the application alone in the same round), and the heartbeats
the helper wrote in the window.

The applications' own timers move a window's figure by more than capture
adds, so each heartbeat is also measured on its own: the window is sampled
every 20 ms, and a heartbeat costs what the helper spends in the span
around its write plus what the application spends there beyond its rate in
the rest of the window (median over the heartbeats of every round).

Usage: bench/idle_apps_bench.py [--build build] [--other OLD_BUILD] [--rounds 3] [--window 30]
       [--settle 4] [--only NAME,...]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

from capture_apps_bench import applications, serve, stop, wait_window  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import copy_bundle, read_snapshot, start_fixture, start_helper  # noqa: E402
from long_lists_bench import stop_helper  # noqa: E402

HEARTBEAT_SECONDS = 5.0
WANTED = ("gedit", "Firefox ESR", "Chromium", "LibreOffice Writer")


def tree_of(root):
    """`root` and every process descending from it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            pass
    found, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found.add(pid)
                frontier.append(pid)
    return found


def run_ns(pids):
    """CPU nanoseconds per thread of `pids`, keyed by (pid, tid)."""
    times = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    times[(pid, tid)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return times


def spent(before, after):
    """Seconds on a CPU between two run_ns() readings; a thread that began
    in between counts from 0."""
    return sum(ns - before.get(key, 0) for key, ns in after.items()) / 1e9


# Around each heartbeat seen written, the span whose CPU is the heartbeat's:
# its snapshot (up to ~110 ms on these applications) before the write, and
# what the application finishes after answering.
BEAT_BEFORE = 0.25
BEAT_AFTER = 0.08
SAMPLE_EVERY = 0.02


def total_ns(times):
    return sum(times.values())


def sequence_of(frontmost, last):
    """(sequence, mtime) of frontmost.json, read again only when it changed."""
    try:
        mtime = os.stat(frontmost).st_mtime_ns
    except OSError:
        return last
    if last and mtime == last[1]:
        return last
    return ((read_snapshot(frontmost) or {}).get("sequence", last[0] if last else 0), mtime)


def beat_costs(samples):
    """Per heartbeat, the (application, helper) CPU seconds of the span
    around it beyond what the application spends elsewhere in the window at
    the same rate. Samples are (time, application ns, helper ns, sequence)."""
    beats = [i for i in range(1, len(samples)) if samples[i][3] != samples[i - 1][3]]
    def inside(t):
        return any(samples[b][0] - BEAT_BEFORE <= t <= samples[b][0] + BEAT_AFTER for b in beats)
    quiet_time, quiet_app = 0.0, 0
    for (t0, a0, _, _), (t1, a1, _, _) in zip(samples, samples[1:]):
        if not inside(t0) and not inside(t1):
            quiet_time += t1 - t0
            quiet_app += a1 - a0
    rate = quiet_app / quiet_time if quiet_time else 0.0
    costs = []
    for b in beats:
        t = samples[b][0]
        span = [s for s in samples if t - BEAT_BEFORE <= s[0] <= t + BEAT_AFTER]
        # A heartbeat at the window's edge is not whole in it.
        if span[0][0] > t - BEAT_BEFORE + SAMPLE_EVERY or span[-1][0] < t + BEAT_AFTER - SAMPLE_EVERY:
            continue
        length = span[-1][0] - span[0][0]
        app = (span[-1][1] - span[0][1] - rate * length) / 1e9
        helper = (span[-1][2] - span[0][2]) / 1e9
        costs.append((app, helper))
    return costs


def measure(app_root, helper_pid, seconds, frontmost=None):
    """(application %, helper %) of a core over `seconds`, and with a
    helper's frontmost.json the cost of each heartbeat in it (beat_costs)."""
    app_pids = tree_of(app_root)
    helper_pids = {helper_pid} if helper_pid else set()
    app0, helper0, wall0 = run_ns(app_pids), run_ns(helper_pids), time.monotonic()
    samples, last = [], None
    while time.monotonic() - wall0 < seconds:
        if frontmost:
            last = sequence_of(frontmost, last)
            samples.append((time.monotonic(), total_ns(run_ns(app_pids)), total_ns(run_ns(helper_pids)), last[0]))
        time.sleep(SAMPLE_EVERY)
    app_pids |= tree_of(app_root)
    app1, helper1, wall = run_ns(app_pids), run_ns(helper_pids), time.monotonic() - wall0
    return spent(app0, app1) / wall * 100, spent(helper0, helper1) / wall * 100, beat_costs(samples)


def started_applications(desktop, work, build, only):
    """(name, process, window) of each application, settled in front once."""
    url = serve(work)
    apps, (lo_profile, odt_source) = applications(work, url)
    desktop.run(["soffice", lo_profile, "--headless", "--convert-to", "odt", "--outdir", work, odt_source],
                timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fixture = os.path.join(build, "test-programs", "tockwise-fixture-app")
    proc, window = start_fixture(desktop, fixture, ["--large", "3000"])
    started = [("large tree (+3000 labels)", proc, window)]
    for name, pattern, argv, env in apps:
        if name not in WANTED:
            continue
        proc = desktop.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        window = wait_window(desktop, pattern, taken=[s[2] for s in started])
        if not window:
            stop(proc)
            raise RuntimeError(f"{name}: no window")
        started.append((name, proc, window))
    if only:
        started = [s for s in started if any(o.lower() in s[0].lower() for o in only)]
    return started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--other", help="another build whose helper takes turns with this one's")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--window", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    only = [o for o in args.only.split(",") if o]

    work = tempfile.mkdtemp(prefix="tockwise-idle-apps-")
    bundles = {"this build": copy_bundle(args.build, work)}
    if args.other:
        bundles["the other build"] = copy_bundle(args.other, os.path.join(work, "other"))
    variants = ["alone", *bundles]
    figures = {}
    print(f"cores: {os.cpu_count()}, load before: {os.getloadavg()[0]:.2f}", flush=True)
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            started = started_applications(desktop, work, args.build, only)
            time.sleep(5)  # pages and documents settle
            for name, proc, window in started:
                desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                time.sleep(2)
                rows = {v: [] for v in variants}
                beat_rows = {v: [] for v in variants}
                for r in range(args.rounds):
                    order = variants[:]
                    random.shuffle(order)
                    alone = None
                    taken = {}
                    for variant in order:
                        helper, frontmost = None, None
                        if variant != "alone":
                            data = os.path.join(work, f"data-{len(figures)}-{r}-{variant.replace(' ', '-')}")
                            helper, frontmost = start_helper(desktop, bundles[variant], data)
                            time.sleep(args.settle)
                        first = (read_snapshot(frontmost) or {}).get("sequence", 0) if frontmost else 0
                        app_pct, helper_pct, costs = measure(proc.pid, helper.pid if helper else 0, args.window,
                                                             frontmost)
                        beat_rows[variant].extend(costs)
                        beats = ((read_snapshot(frontmost) or {}).get("sequence", 0) - first) if frontmost else 0
                        if helper:
                            if helper.poll() is not None:
                                raise RuntimeError(f"{variant}'s helper ended ({helper.returncode})")
                            stop_helper(helper)
                        if proc.poll() is not None:
                            raise RuntimeError(f"{name} ended during the run ({proc.returncode})")
                        taken[variant] = (app_pct, helper_pct, beats)
                        if variant == "alone":
                            alone = app_pct
                    for variant, (app_pct, helper_pct, beats) in taken.items():
                        rows[variant].append((app_pct, helper_pct, app_pct + helper_pct - alone, beats))
                figures[name] = rows
                print(f"== {name}", flush=True)
                for variant, samples in rows.items():
                    med = [statistics.median(s[i] for s in samples) for i in range(4)]
                    added = "" if variant == "alone" else f", added {med[2]:.3f} % ({', '.join(f'{s[2]:.3f}' for s in samples)})"
                    print(f"  {variant:16s} application {med[0]:.3f} %, helper {med[1]:.3f} %{added}, "
                          f"snapshots per window {med[3]:.0f}", flush=True)
                    if beat_rows[variant]:
                        app_ms = statistics.median(c[0] for c in beat_rows[variant]) * 1e3
                        helper_ms = statistics.median(c[1] for c in beat_rows[variant]) * 1e3
                        print(f"  {'':16s} per heartbeat (median of {len(beat_rows[variant])}): application "
                              f"{app_ms:.2f} ms + helper {helper_ms:.2f} ms = "
                              f"{(app_ms + helper_ms) / HEARTBEAT_SECONDS / 10:.3f} % at one a {HEARTBEAT_SECONDS:.0f} s",
                              flush=True)
            for _, proc, _ in started:
                stop(proc)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"load after: {os.getloadavg()[0]:.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
