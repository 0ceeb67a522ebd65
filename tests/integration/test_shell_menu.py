"""The window's menu bar: its titles and order, and the shortcuts with Ctrl in
place of Command, editing through the web view's own commands."""

import json
import urllib.parse

from shell_tools import ShellRun, focus, wait_until

EDIT_PAGE = """
<h1>Editing</h1>
<textarea id=t autofocus></textarea>
<script>
const t = document.getElementById('t');
let last = null;
setInterval(() => {
  if (t.value !== last) { last = t.value; fetch('/mark/value?v=' + encodeURIComponent(t.value)); }
}, 50);
t.focus();
</script>
"""


def values(run):
    return [urllib.parse.unquote(r["path"].split("?v=", 1)[1]) for r in run.log.records()
            if r.get("path", "").startswith("/mark/value?v=")]


def test_editing_shortcuts_reach_the_page(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell, pages={"index.html": EDIT_PAGE})
    window = run.main_window()
    wait_until(lambda: values(run) == [""], 20, what="the page")
    focus(desktop, window)

    def after(keys, expected):
        desktop.xdotool("key", "--clearmodifiers", *keys)
        wait_until(lambda: values(run)[-1] == expected, 5, what=f"{keys} to give {expected!r}")

    desktop.xdotool("type", "--delay", "20", "abc")
    wait_until(lambda: values(run)[-1] == "abc", 5, what="typing")
    after(["ctrl+a", "ctrl+x"], "")
    after(["ctrl+v"], "abc")
    after(["ctrl+v"], "abcabc")
    after(["ctrl+z"], "abc")
    after(["shift+ctrl+z"], "abcabc")
    after(["ctrl+a", "ctrl+c", "End", "ctrl+v"], "abcabcabcabc")


def test_reload_and_minimize_shortcuts(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    window = run.main_window()
    run.wait_for_page("/")
    focus(desktop, window)
    desktop.xdotool("key", "ctrl+r")
    run.wait_for_page("/", count=2)
    desktop.xdotool("key", "ctrl+m")
    wait_until(lambda: window not in run.visible_windows(), 5, what="the window to minimize")
    assert run.shell.proc.poll() is None


def test_menu_bar_titles_and_order(desktop, bundle, start_shell):
    run = ShellRun(desktop, bundle, start_shell)
    run.main_window()
    menus = wait_until(lambda: menu_tree(desktop, run.shell.pid), 15, what="the menu bar")
    assert menus == [
        ["Tockwise Capture", ["Quit Tockwise Capture"]],
        ["Edit", ["Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"]],
        ["Window", ["Minimize", "Close Window", "Reload"]],
    ]


MENU_SCRIPT = """
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1])
def kids(n):
    return [n.get_child_at_index(i) for i in range(n.get_child_count())]
def find(n, role, depth=0):
    if n.get_role() == role:
        return n
    for c in kids(n) if depth < 8 else []:
        found = find(c, role, depth + 1)
        if found:
            return found
for app in kids(Atspi.get_desktop(0)):
    if app.get_process_id() == pid:
        bar = find(app, Atspi.Role.MENU_BAR)
        if bar:
            print(json.dumps([[m.get_name(), [i.get_name() for i in kids(m)]] for m in kids(bar)]))
            break
else:
    print("null")
"""


def menu_tree(desktop, pid):
    out = desktop.run(["/usr/bin/python3", "-c", MENU_SCRIPT, str(pid)], capture_output=True, text=True, timeout=30)
    return json.loads(out.stdout or "null")
