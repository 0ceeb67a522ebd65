#!/usr/bin/python3
"""Long lists a user meets, measured with the real helper (helper-only mode)
on a private desktop, beside the project's large tree in the same run:

  - flat GtkBox: one vertical GtkBox of N labels in a GtkScrolledWindow, a
    long list written without a list model (tests/support/long_list_window.py flat);
  - GtkListBox: N rows, each a GtkLabel, the first row focused
    (tests/support/long_list_window.py rows), and the same list scrolled to
    its row N * 3 / 5, which holds the focus;
  - the reference: the GTK fixture with --large 3000 (labels in nested groups).

For each: activation -> replaced frontmost.json (median / p95; every
activation comes from an xterm, the shapes taking turns in one helper's
run), the application's own CPU per activation and idle CPU with no
helper running,
whether the snapshots carry evidence (visible_excerpt, focused_role),
and, with a helper of its own started for the shape, idle CPU of helper and
application over --idle seconds with the shape in front and the helper's
peak memory (VmHWM).

With --other OLD_BUILD the activations are timed for that build's helper
too, in turns with this build's on the same desktop and applications.

Usage: bench/long_lists_bench.py [--build build] [--other OLD_BUILD] [--rounds 15] [--idle 60] [--alone-idle 10]
       [--counts 3000,5000] [--large 3000]
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402
from helper_mode_bench import (activate_and_time, copy_bundle, cpu_seconds, own_cpu_per_activation, peak_rss_mb,  # noqa: E402
                               percentile, read_snapshot, start_fixture, start_helper, watch_lines, window_of)

LONG_LIST = os.path.join(HERE, "..", "tests", "support", "long_list_window.py")


def shapes(build, counts, large):
    fixture = os.path.join(build, "test-programs", "tockwise-fixture-app")
    found = [(f"large tree (+{large} labels)", [fixture, "--large", str(large)])]
    for n in counts:
        found.append((f"flat GtkBox, {n} labels", ["/usr/bin/python3", LONG_LIST, "flat", str(n)]))
    for n in counts:
        found.append((f"GtkListBox, {n} rows", ["/usr/bin/python3", LONG_LIST, "rows", str(n)]))
        far = n * 3 // 5
        found.append((f"GtkListBox, {n} rows, at row {far}", ["/usr/bin/python3", LONG_LIST, "rows", str(n), str(far)]))
    return found


def evidence_of(snapshot):
    """(visible_excerpt, focused_role) of a snapshot, wherever the record
    holds them."""
    def find(record, key):
        if isinstance(record, dict):
            if key in record:
                return record[key]
            for value in record.values():
                found = find(value, key)
                if found is not None:
                    return found
        return None
    return (find(snapshot, "visible_excerpt") or "", find(snapshot, "focused_role") or "",
            bool(find(snapshot, "secure_excluded")))


def stop_helper(helper):
    try:
        os.killpg(helper.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    helper.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOCKWISE_BUILD_DIR", os.path.join(HERE, "..", "build")))
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--alone-idle", type=float, default=10.0)
    parser.add_argument("--counts", default="3000,5000")
    parser.add_argument("--large", type=int, default=3000)
    parser.add_argument("--other", help="another build whose helper is timed in turns with this one's")
    args = parser.parse_args()
    counts = [int(n) for n in args.counts.split(",") if n]

    work = tempfile.mkdtemp(prefix="tockwise-bench-")
    app = copy_bundle(args.build, work)
    helpers = {"this build": app}
    if args.other:
        helpers["the other build"] = copy_bundle(args.other, os.path.join(work, "other"))
    kinds = shapes(args.build, counts, args.large)
    other_latencies = {kind: [] for kind, _ in kinds}
    other_first = {kind: [] for kind, _ in kinds}
    latencies = {kind: [] for kind, _ in kinds}
    first = {kind: [] for kind, _ in kinds}     # evidence of the timed snapshot
    settled = {kind: [] for kind, _ in kinds}   # evidence 1 s later
    idle, rss, started_in = {}, {}, {}
    load_before = os.getloadavg()
    try:
        with DesktopSession() as desktop:
            desktop.set_a11y_enabled(True)
            terms = [desktop.spawn(["xterm", "-title", f"bench {i}", "-e", "sleep", "3600"]) for i in range(2)]
            term_windows = [window_of(desktop, t.pid) for t in terms]
            procs = {}
            for kind, argv in kinds:
                t0 = time.monotonic()
                procs[kind] = start_fixture(desktop, argv[0], argv[1:])
                started_in[kind] = time.monotonic() - t0
            time.sleep(2)  # the lists settle
            # What each application spends itself on an activation (to the
            # front and away), before any helper asks it anything.
            own_cpu = {kind: own_cpu_per_activation(desktop, procs[kind][0], procs[kind][1], term_windows[0])
                       for kind, _ in kinds}
            alone_idle = {}
            for kind, _ in kinds:
                proc, window = procs[kind]
                desktop.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
                time.sleep(1)
                wall, before = time.monotonic(), cpu_seconds(proc.pid)
                time.sleep(args.alone_idle)
                alone_idle[kind] = (cpu_seconds(proc.pid) - before) / (time.monotonic() - wall) * 100

            # The shapes take turns in one helper's run, each activation from
            # an xterm; the other build's helper, if any, gets the same run next.
            changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
            for name, bundle in helpers.items():
                times, timed_evidence = (latencies, first) if name == "this build" else (other_latencies, other_first)
                helper, frontmost = start_helper(desktop, bundle, os.path.join(work, "data-all-" + name.replace(" ", "-")))
                for r in range(args.rounds):
                    for k, (kind, _) in enumerate(kinds):
                        proc, window = procs[kind]
                        term = terms[k % 2]
                        activate_and_time(desktop, term_windows[k % 2], term.pid, changes, frontmost)
                        time.sleep(0.3)
                        timed = activate_and_time(desktop, window, proc.pid, changes, frontmost)
                        if timed:
                            times[kind].append(timed[0])
                            timed_evidence[kind].append(evidence_of(timed[1]))
                        time.sleep(1)
                        s = read_snapshot(frontmost)
                        if s and s.get("pid") == proc.pid and name == "this build":
                            settled[kind].append(evidence_of(s))
                if name == "this build":
                    shared_rss = peak_rss_mb(helper.pid)
                stop_helper(helper)

            # A helper of its own for each shape: its idle CPU with the shape
            # in front, and its peak memory after the shape's activations.
            for k, (kind, _) in enumerate(kinds):
                proc, window = procs[kind]
                helper, frontmost = start_helper(desktop, app, os.path.join(work, f"data-{k}"))
                changes = watch_lines(desktop, ["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"])
                for _ in range(5):
                    activate_and_time(desktop, term_windows[0], terms[0].pid, changes, frontmost)
                    time.sleep(0.3)
                    activate_and_time(desktop, window, proc.pid, changes, frontmost)
                    time.sleep(0.3)
                time.sleep(2)
                wall = time.monotonic()
                helper_cpu, app_cpu = cpu_seconds(helper.pid), cpu_seconds(proc.pid)
                time.sleep(args.idle)
                seconds = time.monotonic() - wall
                idle[kind] = ((cpu_seconds(helper.pid) - helper_cpu) / seconds * 100,
                              (cpu_seconds(proc.pid) - app_cpu) / seconds * 100)
                rss[kind] = peak_rss_mb(helper.pid)
                stop_helper(helper)
            for kind, (proc, _) in procs.items():
                if proc.poll() is not None:
                    raise RuntimeError(f"{kind} ended during the run ({proc.returncode})")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    load_after = os.getloadavg()
    print(f"cores (nproc): {os.cpu_count()}, load average (1 min) {load_before[0]:.2f} before, "
          f"{load_after[0]:.2f} after")
    print(f"{args.rounds} rounds; idle over {args.idle:.0f} s; helper peak over the shared run {shared_rss:.1f} MB")
    header = ("shape", "activation median / p95", "excerpt non-empty (timed; 1 s later)",
              "focused_role (timed; 1 s later)", "secure_excluded", "idle helper + app", "helper VmHWM")
    print(" | ".join(header))
    for kind, _ in kinds:
        lat = latencies[kind]
        timing = (f"{statistics.median(lat):.1f} / {percentile(lat, 95):.1f} ms (n={len(lat)})"
                  if lat else "none measured")
        with_excerpt = sum(1 for e, _, _ in first[kind] if e)
        settled_excerpt = sum(1 for e, _, _ in settled[kind] if e)

        def roles(records):
            tally = {}
            for _, r, _ in records:
                tally[r or "(empty)"] = tally.get(r or "(empty)", 0) + 1
            return ", ".join(f"{r} {n}" for r, n in sorted(tally.items()))
        secure = sum(1 for _, _, x in first[kind] + settled[kind] if x)
        h, a = idle[kind]
        print(f"{kind} | {timing} | {with_excerpt}/{len(first[kind])}; "
              f"{settled_excerpt}/{len(settled[kind])} | {roles(first[kind])}; {roles(settled[kind])} | "
              f"{secure}/{len(first[kind]) + len(settled[kind])} | "
              f"{h:.3f} + {a:.3f} = {h + a:.3f} % | {rss[kind]:.1f} MB")
    if args.other:
        print(f"activation -> replaced frontmost.json, this build beside {args.other} "
              "(median / p95; timed snapshots with an excerpt):")
        for kind, _ in kinds:
            row = []
            for times, evidence in ((latencies, first), (other_latencies, other_first)):
                lat = times[kind]
                timing = f"{statistics.median(lat):.1f} / {percentile(lat, 95):.1f} ms" if lat else "none measured"
                row.append(f"{timing} ({sum(1 for e, _, _ in evidence[kind] if e)}/{len(evidence[kind])})")
            print(f"  {kind}: {row[0]}  |  {row[1]}")
    print(f"application alone (no helper): CPU per activation (to the front and away), idle CPU over "
          f"{args.alone_idle:.0f} s in front, and its start:")
    for kind, _ in kinds:
        print(f"  {kind}: {own_cpu[kind]:.1f} ms; {alone_idle[kind]:.3f} %; ready {started_in[kind]:.1f} s after start")
    for kind, _ in kinds:
        sample = next((e for e, _, _ in settled[kind] if e), "")
        print(f"  excerpt of {kind}: {len(sample)} chars: {sample[:100]!r}")


if __name__ == "__main__":
    main()
