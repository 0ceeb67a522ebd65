"""Real Debian applications on the test desktop: a small site on a local
server, launching each application on its own files in a temporary folder,
and the checks every real-application test shares."""

import functools
import http.server
import os
import subprocess
import threading
import time

import pytest

from capture_tools import FixtureApp, has_evidence, wait_for_snapshot
from harness import SOURCE_DIR, end_process, stop_every, wait_until

FIELD_TEXT = "field-secret-text"
PASSWORD = "hunter2-pass-QZ"
COMPOSE_TEXT = "compose-body-never-captured"
HEADING = "Planning Heading"
PAGE_TITLE = "Quarterly Board"
SECOND_TITLE = "Second Tab Page"

PAGE = f"""<!doctype html><html><head><title>{PAGE_TITLE}</title></head><body>
<h1>{HEADING}</h1><p>First paragraph of the page.</p><p>Second paragraph.</p>
<form><label>Name <input id="name" type="text" value="{FIELD_TEXT}"></label>
<label>Other <input id="other" type="text" value=""></label>
</form>
<div contenteditable="true">{COMPOSE_TEXT}</div>
</body></html>"""
# The second tab: a sign-in page. A password field withholds the excerpt.
SECOND = f"""<!doctype html><html><head><title>{SECOND_TITLE}</title></head><body><h1>Sign in</h1>
<form><label>Pass <input id="pw" type="password" value="{PASSWORD}"></label></form></body></html>"""

WEBKIT_VIEW = os.path.join(SOURCE_DIR, "tests", "support", "webkit_view.py")


class Site:
    """The test pages on 127.0.0.1, served from a thread of the test."""

    def __init__(self, folder):
        for name, text in (("index.html", PAGE), ("second.html", SECOND)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        handler = functools.partial(QuietHandler, directory=str(folder))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.page = self.base + "index.html"
        self.second = self.base + "second.html"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# How each real application is started on its own files, in a fresh profile.
# A fresh profile that opens only the given pages: no first-run or privacy
# notice tabs, no default-browser question, no update or telemetry traffic.
PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": '"ignore"',
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.firstRunURL": '""',
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.auto": False,
    "browser.tabs.warnOnClose": False,
}


def firefox_argv(profile, *urls):
    profile.mkdir()
    lines = [f"user_pref({name!r}, {str(value).lower() if isinstance(value, bool) else value});".replace("'", '"')
             for name, value in PREFS.items()]
    (profile / "user.js").write_text("\n".join(lines) + "\n")
    return ["firefox-esr", "--no-remote", "--new-instance", "--profile", str(profile), *urls]


def chromium_argv(profile, *urls):
    argv = ["chromium", "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--force-renderer-accessibility", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return argv + list(urls)


# The office program itself: the soffice script's launcher would own no window.
SOFFICE_BIN = "/usr/lib/libreoffice/program/soffice.bin"


def make_odt(desktop, folder, profile, body):
    """report.odt in `folder`: `body`, then a second paragraph."""
    text = folder / "report.txt"
    text.write_text(body + "\nsecond paragraph\n")
    desktop.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "odt",
                 "--outdir", str(folder), str(text)], check=True, timeout=90, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
    os.remove(text)
    return folder / "report.odt"


def writer_argv(desktop, tmp_path, body):
    """Writer on a new report.odt holding `body`, in a profile of its own
    under `tmp_path`; with its environment, for real_apps."""
    folder = tmp_path / "docs"
    folder.mkdir()
    profile = tmp_path / "lo-profile"
    document = make_odt(desktop, folder, profile, body)
    return ([SOFFICE_BIN, f"-env:UserInstallation=file://{profile}", "--norestore", "--nologo", "--writer",
             str(document)], {"SAL_USE_VCLPLUGIN": "gtk3"})


class RealApp:
    """One real application; its end is checked like the shell's."""

    def __init__(self, desktop, name, argv, env=None, cwd=None, stdin=subprocess.DEVNULL):
        self.desktop = desktop
        self.name = name
        self.proc = desktop.spawn(argv, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.end_observed = False

    @property
    def pid(self):
        return self.proc.pid

    def wait_for_window(self, name_pattern, timeout=60):
        """The newest visible window whose title matches, activated."""
        def found():
            out = self.desktop.xdotool("search", "--onlyvisible", "--name", name_pattern)
            return out.splitlines()[-1] if out else None
        window = wait_until(found, timeout=timeout, interval=0.3, what=f"{self.name} window")
        self.activate(window)
        return int(window)

    def activate(self, window):
        self.desktop.xdotool("windowactivate", "--sync", str(window))
        wait_until(lambda: self.desktop.xdotool("getactivewindow") == str(window), timeout=10,
                   what=f"{self.name} window active")

    def key(self, *keys):
        self.desktop.xdotool("key", "--clearmodifiers", *keys)

    def kill(self):
        self.end_observed = True
        self.proc.kill()
        self.proc.wait(timeout=15)

    def stop(self):
        # Browsers take a while to end on SIGTERM.
        return end_process(self.proc, self.name, self.end_observed, timeout=20)


@pytest.fixture
def site(tmp_path):
    folder = tmp_path / "site"
    folder.mkdir()
    s = Site(folder)
    yield s
    s.close()


@pytest.fixture
def real_apps(desktop):
    desktop.set_a11y_enabled(True)
    started = []

    def start(name, argv, env=None, cwd=None, stdin=subprocess.DEVNULL):
        app = RealApp(desktop, name, argv, env=env, cwd=cwd, stdin=stdin)
        started.append(app)
        return app

    def fixture(*args):
        app = FixtureApp(desktop, "--no-password", *args)
        started.append(app)
        return app

    start.fixture = fixture
    yield start
    stop_every(started)


def app_snapshot(bundle, app, predicate=lambda s: True, timeout=15, what=None):
    return wait_for_snapshot(bundle, lambda s: s["pid"] == app.pid and has_evidence(s) and predicate(s),
                             timeout=timeout, what=what or f"snapshot of {app.name}")


def raw_frontmost(bundle):
    with open(bundle.frontmost, "rb") as f:
        return f.read().decode("utf-8")


def assert_never_written(bundle, *texts):
    raw = raw_frontmost(bundle)
    for text in texts:
        assert text not in raw, f"{text!r} reached frontmost.json"


def change_is_written(bundle, app, action, predicate, timeout=10):
    """Runs `action` and waits for a snapshot of `app` that shows the change
    and whose context_changed_at moved past the moment of the action. Only an
    observed event moves context_changed_at (a heartbeat never does), so the
    wait may allow for a loaded machine where the application itself is slow
    to carry the action out."""
    before = time.time()
    action()
    try:
        return app_snapshot(bundle, app, lambda s: s["context_changed_at"] >= before and predicate(s),
                            timeout=timeout, what="snapshot after the change")
    except AssertionError as error:
        s = bundle.read_frontmost() or {}
        seen = {key: s.get(key) for key in ("app", "title", "url", "focused_role", "selected_tab_or_item",
                                            "secure_excluded", "sequence")}
        seen["changed_after_action"] = s.get("context_changed_at", 0) - before
        raise AssertionError(f"{error}; the file shows {seen}") from None


def ending_leaves_the_helper_running(bundle, shell, app, behind):
    """Kills `app`; the helper goes on and names the application in front now."""
    app.kill()
    behind.activate()
    s = wait_for_snapshot(bundle, lambda s: s["pid"] == behind.pid and has_evidence(s), timeout=15,
                          what="snapshot of the application in front after the end")
    assert s["window_id"] == behind.window
    assert shell.proc.poll() is None, shell.stderr()
