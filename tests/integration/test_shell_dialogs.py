"""The page's alert and confirm dialogs, found and answered through AT-SPI,
and the page's one message to the shell."""

import time

from shell_tools import ShellRun, atspi, status_item_names, wait_for_dialog, wait_until

DIALOG_PAGE = """
<h1>Dialogs</h1>
<script>
const mark = name => fetch('/mark/' + name);
setTimeout(() => {
  alert('Hello from the page');
  mark('after-alert');
  mark('confirm-' + confirm('Proceed?'));
  mark('confirm-' + confirm('Again?'));
}, 300);
</script>
"""


def test_alert_and_confirm_show_the_shells_dialogs(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, pages={"index.html": DIALOG_PAGE})
    pid = run.shell.pid

    [alert] = wait_for_dialog(desktop, pid, "Hello from the page")
    assert alert["labels"] == ["Tockwise Capture", "Hello from the page"]
    assert alert["buttons"] == ["OK"]
    time.sleep(0.3)
    assert run.log.requests("GET", "/mark/after-alert") == []
    assert atspi(desktop, "press", pid, "Hello from the page", "OK") == {"pressed": True}
    run.wait_for_mark("after-alert")

    [confirm] = wait_for_dialog(desktop, pid, "Proceed?")
    assert confirm["labels"] == ["Tockwise Capture", "Proceed?"]
    assert confirm["buttons"] == ["OK", "Cancel"]
    atspi(desktop, "press", pid, "Proceed?", "OK")
    run.wait_for_mark("confirm-true")

    wait_for_dialog(desktop, pid, "Again?")
    atspi(desktop, "press", pid, "Again?", "Cancel")
    run.wait_for_mark("confirm-false")
    assert run.log.requests("GET", "/mark/confirm-true") and len(run.log.requests("GET", "/mark/confirm-false")) == 1


MESSAGE_PAGE = """
<h1>Messages</h1>
<script>
const post = body => window.webkit.messageHandlers.tockwiseApp.postMessage(body);
const mark = name => fetch('/mark/' + name);
setTimeout(async () => {
  for (const body of ['Close-Confirmed', 'close-confirmed ', {close: 'close-confirmed'}, ['close-confirmed'], 42])
    post(body);
  await mark('others-posted');
  await new Promise(r => setTimeout(r, 1500));
  post('close-confirmed');
  await mark('confirmed');
  await new Promise(r => setTimeout(r, 500));
  post('close-confirmed');
  mark('confirmed-again');
}, 300);
</script>
"""


def test_only_close_confirmed_closes_at_once_and_only_once(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, pages={"index.html": MESSAGE_PAGE}, ignore_quit=True)
    window = run.main_window()
    pid = run.shell.pid
    run.wait_for_mark("others-posted")
    time.sleep(0.5)
    assert window in run.visible_windows()
    assert run.log.quit_requests() == []
    assert status_item_names(desktop, pid)

    run.wait_for_mark("confirmed")
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to be ordered out")
    wait_until(lambda: not status_item_names(desktop, pid), 5, what="the status item to go")
    assert atspi(desktop, "find", pid, "") == []
    run.wait_for_mark("confirmed-again")
    time.sleep(0.5)
    assert len(run.log.quit_requests()) == 1
    # The backend ignores the request; the shell stops it after the 8-second grace.
    assert run.shell.wait(timeout=15) == 0


FILE_PAGE = """
<input id=f type=file multiple style="position:fixed;inset:0;width:100%;height:100%">
<script>
const f = document.getElementById('f');
f.addEventListener('cancel', () => fetch('/mark/cancelled'));
f.addEventListener('change', () => fetch('/mark/chosen?names=' + [...f.files].map(x => x.name).join(',')));
</script>
"""


def test_file_chooser_answers_the_chosen_files_or_none(desktop, bundle, start_shell, tmp_path):
    chosen = tmp_path / "notes.txt"
    chosen.write_text("hello")
    run = ShellRun(desktop, bundle, start_shell, pages={"index.html": FILE_PAGE})
    window = run.main_window()
    run.wait_for_page("/")
    pid = run.shell.pid

    def choosers():
        return [d for d in atspi(desktop, "find", pid, "") if d["role"] == "file chooser"]

    def open_chooser():
        # A click right after a dialog closed may only give the window the focus back.
        for _ in range(3):
            desktop.xdotool("mousemove", "--window", str(window), "400", "300", "click", "1")
            try:
                return wait_until(choosers, 5, what="the file chooser")
            except AssertionError:
                pass
        return wait_until(choosers, 1, what="the file chooser")

    [chooser] = open_chooser()
    assert "Cancel" in chooser["buttons"] and "Open" in chooser["buttons"]
    atspi(desktop, "press", pid, "", "Cancel")
    run.wait_for_mark("cancelled")
    assert not [r for r in run.log.records() if r.get("path", "").startswith("/mark/chosen")]

    open_chooser()
    # Keys go to the chooser once the window manager has given it the focus.
    wait_until(lambda: desktop.xdotool("getactivewindow") not in ("", str(window)), 5, what="the chooser's focus")
    time.sleep(0.5)
    desktop.xdotool("key", "ctrl+l")
    time.sleep(0.3)
    desktop.xdotool("type", "--delay", "10", str(chosen))
    time.sleep(0.3)
    desktop.xdotool("key", "Return")
    wait_until(lambda: [r for r in run.log.records() if r.get("path") == "/mark/chosen?names=notes.txt"], 10,
               what="the chosen file")
