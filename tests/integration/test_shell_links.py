"""The web view stays on the local backend: every other address a user follows,
attachments and new windows go to the system's default handler (here a test program
registered through the XDG settings); blob and data pages stay (WebKit itself keeps data pages out of the top frame); a crashed web
process is answered with a reload."""

import os
import signal
import subprocess
import time

from shell_tools import DefaultHandler, ShellRun, wait_until

CLICK = """
<script>
const sleep = ms => new Promise(r => setTimeout(r, ms));
const port = location.port;
function follow(url, target) {
  const a = document.createElement('a');
  a.href = url;
  if (target) a.target = target;
  document.body.appendChild(a);
  a.click();
}
const mark = name => fetch('/mark/' + name);
</script>
"""

LINKS_PAGE = CLICK + """
<h1>Links</h1>
<script>
(async () => {
  await sleep(300);
  // On its own the page neither leaves the backend nor opens the browser.
  follow('http://example.com/scripted');
  await sleep(300);
  follow('/attachment');
  await sleep(600);
  // Each real click (the test's) follows the next address; the last one asks
  // for a new window.
  const urls = ['http://example.com/outside?q=1', `https://127.0.0.1:${port}/secure`,
                `http://localhost:${port}/named`, 'mailto:someone@example.com'];
  let next = 0;
  const pad = document.createElement('div');
  pad.textContent = 'click';
  pad.style = 'position:fixed;inset:0;display:block;background:#eef';
  pad.onclick = () => {
    if (next < urls.length) {
      follow(urls[next++]);
      return;
    }
    follow(`http://127.0.0.1:${port}/new-window`, '_blank');
    // WebKit itself refuses data pages in the top frame; in a frame they load.
    setTimeout(async () => {
      const frame = document.createElement('iframe');
      frame.name = 'inner';
      document.body.appendChild(frame);
      follow('data:text/html,<img src="http://127.0.0.1:' + port + '/mark/data-page">', 'inner');
      await sleep(1000);
      follow('data:text/html,<title>top</title>');
    }, 300);
  };
  document.body.appendChild(pad);
  await mark('still-here');
})();
</script>
"""

BLOB_PAGE = CLICK + """
<h1>Blob</h1>
<script>
(async () => {
  await sleep(300);
  const html = '<title>blob</title><img src="http://127.0.0.1:' + port + '/mark/blob-page">';
  follow(URL.createObjectURL(new Blob([html], {type: 'text/html'})));
})();
</script>
"""


def start(desktop, bundle, start_shell, page):
    handler = DefaultHandler(bundle.root, bundle.data_home)
    run = ShellRun(desktop, bundle, start_shell, pages={"index.html": page}, env=handler.env)
    return run, handler


def test_other_addresses_go_to_the_default_handler_and_data_pages_stay(desktop, bundle, start_shell):
    run, handler = start(desktop, bundle, start_shell, LINKS_PAGE)
    base = run.base_url()
    port = base.rsplit(":", 1)[1].strip("/")
    window = run.main_window()
    run.wait_for_mark("still-here", timeout=30)
    # The attachment was cancelled after its response (the backend saw it once).
    wait_until(lambda: handler.urls() == [f"{base}attachment"], 10, what="the attachment handed out")
    clicked = [
        "http://example.com/outside?q=1",
        f"https://127.0.0.1:{port}/secure",
        f"http://localhost:{port}/named",
        "mailto:someone@example.com",
        f"{base}new-window",
    ]
    for count, url in enumerate(clicked, start=1):
        desktop.xdotool("mousemove", "--window", str(window), "400", "300", "click", "1")
        wait_until(lambda: len(handler.urls()) == count + 1, 10, what=f"the click on {url} handed out")
    assert sorted(handler.urls()) == sorted([f"{base}attachment", *clicked])
    # None of them was loaded in the web view, and the page's own scripted
    # navigation was neither loaded nor handed out.
    assert run.log.requests("GET", "/secure") == [] and run.log.requests("GET", "/new-window") == []
    assert len(run.log.requests("GET", "/attachment")) == 1
    assert len(run.log.requests("GET", "/")) == 1
    run.wait_for_mark("data-page")
    # The page then follows a data link in the top frame: not handed out either.
    time.sleep(1.5)
    assert sorted(handler.urls()) == sorted([f"{base}attachment", *clicked])


def test_blob_page_stays_in_the_web_view(desktop, bundle, start_shell):
    run, handler = start(desktop, bundle, start_shell, BLOB_PAGE)
    run.wait_for_mark("blob-page", timeout=30)
    assert handler.urls() == []


def web_processes(shell_pid):
    out = subprocess.run(["pgrep", "-P", str(shell_pid), "-f", "WebKitWebProcess"], capture_output=True, text=True)
    return [int(pid) for pid in out.stdout.split()]


def test_crashed_web_process_is_answered_with_a_reload(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    run.main_window()
    run.wait_for_page("/")
    victim = wait_until(lambda: web_processes(run.shell.pid), 10, what="the web process")[0]
    os.kill(victim, signal.SIGKILL)
    run.wait_for_page("/", count=2)
    assert run.shell.proc.poll() is None
