#!/usr/bin/python3
"""The cost of one snapshot on real applications, on a private desktop with
the accessibility switch on: Firefox ESR, Chromium and a WebKitGTK view on a
local page of about 2000 elements, LibreOffice Writer on a small .odt, gedit
on a text file, gnome-terminal. For each: the snapshot (median, p95, bus
calls and AX reads), and the window's document found by one collection query
against a breadth-first search.

Usage: bench/capture_apps_bench.py [--build build] [--other OTHER_BUILD] [--turns 2] [--only NAME]
                                   [benchmark args...]

With --other, the other build's benchmark and this one's run in turns on the
same window of each application, the other first.
"""

import argparse
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from desktop_session import DesktopSession  # noqa: E402


def big_page():
    """About 2000 accessible elements: a heading, a form, 300 list items with a
    link each and 300 paragraphs."""
    items = "".join(f'<li><a href="#i{i}">Item {i}</a> entry text {i}</li>' for i in range(300))
    paras = "".join(f"<p>Paragraph {i} of the long page, with <b>bold {i}</b> words.</p>" for i in range(300))
    return (f"<!doctype html><html><head><title>Long Page</title></head><body><h1>Long Page Heading</h1>"
            f'<form><label>Name <input type="text"></label></form><ul>{items}</ul>{paras}</body></html>')


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    with open(os.path.join(folder, "long.html"), "w") as f:
        f.write(big_page())
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/long.html"


def applications(work, url):
    root = os.geteuid() == 0
    odt_source = os.path.join(work, "report.txt")
    with open(odt_source, "w") as f:
        f.write("Report body\nsecond line\n")
    notes = os.path.join(work, "notes.txt")
    shutil.copy(odt_source, notes)
    lo_profile = f"-env:UserInstallation=file://{work}/lo-profile"
    firefox_profile = os.path.join(work, "firefox")
    os.makedirs(firefox_profile)
    with open(os.path.join(firefox_profile, "user.js"), "w") as f:
        f.write('user_pref("datareporting.policy.firstRunURL", "");\n'
                'user_pref("browser.aboutwelcome.enabled", false);\n')
    return [
        ("Firefox ESR", "Long Page", ["firefox-esr", "--no-remote", "--new-instance", "--profile", firefox_profile,
                                     url], None),
        ("Chromium", "Long Page", ["chromium", "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
                                   f"--user-data-dir={work}/chromium"] + (["--no-sandbox"] if root else []) + [url],
         None),
        ("WebKitGTK view", "Long Page", ["/usr/bin/python3", os.path.join(SOURCE, "tests", "support",
                                                                          "webkit_view.py"), url], None),
        ("LibreOffice Writer", "report.odt", ["/usr/lib/libreoffice/program/soffice.bin", lo_profile, "--norestore",
                                              "--nologo", "--writer", os.path.join(work, "report.odt")],
         {"SAL_USE_VCLPLUGIN": "gtk3"}),
        ("gedit", "notes.txt", ["gedit", "--standalone", notes], None),
        ("gnome-terminal", "Terminal", ["gnome-terminal", "--wait", "--", "/bin/sh", "-c", "sleep 1000"], None),
    ], (lo_profile, odt_source)


def wait_window(desktop, pattern, timeout=90, taken=()):
    """The newest visible window whose name matches `pattern`, passing over
    `taken`: both browsers show the same page, and so the same name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [w for w in desktop.xdotool("search", "--onlyvisible", "--name", pattern).splitlines()
                 if w not in taken]
        if found:
            return found[-1]
        time.sleep(0.5)
    return None


def stop(proc):
    """Ends an application the benchmark started, by force if it will not go."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--only", default="")
    parser.add_argument("--other", default="")
    parser.add_argument("--turns", type=int, default=2)
    args, rest = parser.parse_known_args()
    binaries = [os.path.join(build, "bench", "capture_bench") for build in ([args.other] if args.other else []) +
                [args.build]]
    turns = args.turns if args.other else 1
    filters = rest or ["--benchmark_filter=BM_Snapshot|BM_Document"]
    work = tempfile.mkdtemp(prefix="tockwise-apps-bench-")
    status = 0
    print(f"cores: {os.cpu_count()}", flush=True)
    with DesktopSession() as desktop:
        desktop.set_a11y_enabled(True)
        url = serve(work)
        apps, (lo_profile, odt_source) = applications(work, url)
        desktop.run(["soffice", lo_profile, "--headless", "--convert-to", "odt", "--outdir", work, odt_source],
                    timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, pattern, argv, env in apps:
            if args.only and args.only.lower() not in name.lower():
                continue
            stdin = subprocess.PIPE if "webkit_view.py" in argv[-2] else subprocess.DEVNULL
            proc = desktop.spawn(argv, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = wait_window(desktop, pattern)
                if not window:
                    print(f"== {name}: no window", flush=True)
                    status = 1
                    continue
                desktop.xdotool("windowactivate", "--sync", window)
                time.sleep(5)  # the page or document settles
                pid = desktop.xdotool("getwindowpid", window)
                print(f"== {name} (window {window}, pid {pid})", flush=True)
                bench_env = {"TOCKWISE_BENCH_PID": pid, "TOCKWISE_BENCH_APP": name}
                for _ in range(turns):
                    for binary in binaries:
                        print(f"-- {binary}", flush=True)
                        status |= subprocess.run([binary, *filters],
                                                 env={**os.environ, **desktop.env, **bench_env}).returncode
            finally:
                stop(proc)
    shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
