"""The window shell under a hostile page or session: a download link writes
nothing and goes to the default handler, a page that frames or navigates to
other sites on its own never opens the browser, a window address that only
begins like the backend's opens no window, and the loss of the shell's X
connection (logout) stops the backend through the quit request."""

import os
import time

from shell_tools import DefaultHandler, ShellRun, wait_until

SCRIPTS = """
<script>
const sleep = ms => new Promise(r => setTimeout(r, ms));
const mark = name => fetch('/mark/' + name);
</script>
"""

DOWNLOAD_PAGE = SCRIPTS + """
<h1>Download</h1>
<a id="save" href="/report.csv" download="report.csv">report</a>
<script>
(async () => {
  await sleep(300);
  document.getElementById('save').click();
  await sleep(1500);
  await mark('after-download');
})();
</script>
"""

UNASKED_PAGE = SCRIPTS + """
<h1>Unasked</h1>
<iframe src="http://example.com/framed"></iframe>
<script>
(async () => {
  await sleep(300);
  for (let i = 0; i < 10; i++) {
    location.href = 'http://example.com/loop-' + i;
    await sleep(100);
  }
  await sleep(1000);
  await mark('still-here');
})();
</script>
"""


def start(desktop, bundle, start_shell, pages=None, env=None):
    handler = DefaultHandler(bundle.root, bundle.data_home)
    run = ShellRun(desktop, bundle, start_shell, pages=pages, env={**handler.env, **(env or {})})
    return run, handler


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


def test_a_download_link_writes_nothing_and_goes_to_the_default_handler(desktop, bundle, start_shell):
    home = os.path.join(bundle.root, "home")
    os.makedirs(os.path.join(home, "Downloads"))
    run, handler = start(desktop, bundle, start_shell, pages={"index.html": DOWNLOAD_PAGE, "report.csv": "a,b\n"},
                         env={"HOME": home})
    base = run.base_url()
    run.wait_for_mark("after-download", timeout=30)
    wait_until(lambda: handler.urls() == [f"{base}report.csv"], 10, what="the download handed out")
    time.sleep(1)
    assert files_under(home) == []
    # Nor anywhere else of this run, but the page's own file.
    # (The bundle's own resources are no download, whatever they are named.)
    written = [name for name in files_under(bundle.root)
               if "report" in os.path.basename(name) and not name.startswith(os.path.join("build", "bundle", ""))]
    assert written == [os.path.join("pages", "report.csv")]


def test_frames_and_navigations_the_page_starts_itself_never_open_the_browser(desktop, bundle, start_shell):
    run, handler = start(desktop, bundle, start_shell, pages={"index.html": UNASKED_PAGE})
    run.main_window()
    run.wait_for_mark("still-here", timeout=30)
    assert handler.urls() == []
    assert len(run.log.requests("GET", "/")) == 1  # the page stayed


def test_a_window_address_with_another_host_opens_no_window(desktop, bundle, start_shell):
    run, handler = start(desktop, bundle, start_shell,
                         env={"TOCKWISE_TEST_WINDOW_URL": "http://127.0.0.1:{port}@other.host/"})
    wait_until(lambda: run.log.events("window_url"), 20, what="the window address")
    time.sleep(2)
    assert run.visible_windows() == []
    assert handler.urls() == []
    assert run.shell.proc.poll() is None


def test_losing_the_x_connection_stops_the_backend_through_the_quit_request(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    backend_pid = run.log.events("listening")[0]["pid"]
    # What a logout does to the shell: the X server closes its connection.
    desktop.run(["xkill", "-id", str(window)], capture_output=True, timeout=10)
    assert run.shell.wait(timeout=10) == 0, run.shell.stderr()
    assert "TockWise lost the display connection; stopping the backend\n" in run.shell.stderr()
    assert len(run.log.quit_requests()) == 1
    wait_until(lambda: not _alive(backend_pid), 5, what="the backend to end")


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    status = ""
    try:
        with open(f"/proc/{pid}/status") as f:
            status = f.read()
    except OSError:
        return False
    return "State:\tZ" not in status
