"""What one snapshot carries to the next (where the focus was, which elements
held the documents or the menu bar, which values it read) only tells the next
where to look first: with TOCKWISE_HINT_CHECK the helper makes each record
again at once with those hints set aside, and again with them scrambled, and
a scripted session on each real application finds the three equal.

Only the writer's clocks differ by nature between the three: the time stamps
and the idle time. A record whose walk ran out of time may have got less far
whatever the hints, and one made while the application was still carrying
out a step may have caught it half done, so both are left out of the
comparison (the application stands still when the records without hints
before and after read the same and no change is announced meanwhile); each
step of a session waits for a record after it that is compared."""

import json
import time

import pytest

from real_apps import (HEADING, PAGE_TITLE, SECOND_TITLE, app_snapshot, change_is_written, chromium_argv,
                       firefox_argv, real_apps, site, writer_argv)  # noqa: F401
from harness import wait_until

PER_WRITE = {"ts", "monotonic_ts", "captured_at", "user_idle_seconds"}
WAYS = ("taken", "set_aside", "scrambled")

# A page whose script rewrites itself as keys are typed into its fields:
# "r" renames the heading in place; each "b" replaces the whole body, puts
# the focus into a field of the new body and changes the title.
LIVE_TITLE = "Live Board"
LIVE = f"""<!doctype html><html><head><title>{LIVE_TITLE}</title></head><body>
<h1 id="head">Live Heading</h1><p>Before any key.</p>
<input id="first" type="text" value="">
<script>
let bodies = 1;
document.addEventListener("keydown", (event) => {{
  if (event.key === "r") {{
    document.getElementById("head").firstChild.data = "Renamed Heading";
  }} else if (event.key === "b") {{
    bodies += 1;
    document.body.innerHTML = "<h1>Replaced Heading " + bodies + "</h1><p>Body " + bodies + ".</p>" +
      "<label>Late <input id='late' type='text' value=''></label>";
    document.getElementById("late").focus();
    document.title = "Replaced Board " + bodies;
  }} else {{
    return;
  }}
  event.preventDefault();
}});
</script></body></html>"""


class HintCheck:
    """The lines the helper appends, grouped by the record they belong to."""

    def __init__(self, path):
        self.path = path

    def groups(self):
        """The complete groups that every way made in time, by sequence."""
        by_sequence = {}
        try:
            with open(self.path, "rb") as f:
                text = f.read().decode("utf-8")
        except FileNotFoundError:
            return by_sequence
        # The last line may still be being written.
        for line in text.split("\n")[:-1]:
            entry = json.loads(line)
            by_sequence.setdefault(entry["record"]["sequence"], {})[entry["hints"]] = entry
        return {sequence: {way: group[way]["record"] for way in WAYS} for sequence, group in by_sequence.items()
                if set(WAYS) <= group.keys() and not any(group[way]["out_of_time"] for way in WAYS)}

    def still(self):
        """The groups made while the application stood still: the records
        without hints of the snapshots before and after read the same, and
        no change was announced until the one after began."""
        groups = self.groups()
        for sequence, group in sorted(groups.items()):
            before, after = groups.get(sequence - 1), groups.get(sequence + 1)
            if (before and after and same_state(before["set_aside"], group["set_aside"])
                    and same_state(group["set_aside"], after["set_aside"])
                    and after["taken"]["context_changed_at"] == group["taken"]["context_changed_at"]):
                yield sequence, group

    def assert_equal(self):
        """Every record made while the application stood still is the same
        with hints taken, set aside and scrambled; answers the sequences
        compared."""
        compared = set()
        for sequence, group in self.still():
            plain = comparable(group["set_aside"])
            for way in ("taken", "scrambled"):
                hinted = comparable(group[way])
                differing = {key: (hinted.get(key), plain.get(key)) for key in hinted.keys() | plain.keys()
                             if hinted.get(key) != plain.get(key)}
                assert not differing, f"record {sequence} with hints {way}: ({way}, set aside) differ in {differing}"
            compared.add(sequence)
        return compared

    def wait_for_check_after(self, s, what, timeout=60):
        """Waits for a record from `s` on compared with hints taken, and
        compares all so far."""
        wait_until(lambda: any(sequence >= s["sequence"] for sequence in self.assert_equal()), timeout=timeout,
                   interval=0.1, what=f"a record compared after {what}")


def comparable(record):
    return {key: value for key, value in record.items() if key not in PER_WRITE}


def same_state(one, other):
    """Two records of different snapshots that read the same of the desktop."""
    differs = PER_WRITE | {"sequence", "context_changed_at"}
    return ({key: value for key, value in one.items() if key not in differs}
            == {key: value for key, value in other.items() if key not in differs})


@pytest.fixture
def checked_shell(bundle, start_shell, tmp_path):
    """Starts the helper with the check on; answers the check's reader."""
    check = HintCheck(tmp_path / "hint-check.jsonl")

    def start():
        start_shell(bundle, "--helper-only", env={"TOCKWISE_HINT_CHECK": str(check.path)})
        return check
    return start


def step(bundle, check, app, what, action, predicate, timeout=20):
    s = change_is_written(bundle, app, action, predicate, timeout=timeout)
    check.wait_for_check_after(s, what)
    return s


def silent_step(bundle, check, app, what, action, predicate, timeout=20):
    """A step the application may carry out without an event (a page that
    rewrites itself): a heartbeat's record shows it."""
    before = time.time()
    action()
    s = app_snapshot(bundle, app, lambda s: s["captured_at"] > before and predicate(s), timeout=timeout,
                     what=f"a record after {what}")
    check.wait_for_check_after(s, what)
    return s


def live_page(site, tmp_path):
    (tmp_path / "site" / "live.html").write_text(LIVE)
    return site.base + "live.html"


def close_window(desktop, window):
    desktop.run(["wmctrl", "-i", "-c", hex(window)], check=True, timeout=15)


def browser_session(bundle, check, app, keys):
    """The scripted session both browsers go through."""
    s = app_snapshot(bundle, app, lambda s: HEADING in s["visible_excerpt"], timeout=30, what="the page")
    check.wait_for_check_after(s, "the page shown")
    step(bundle, check, app, "a focus move", lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextField")
    step(bundle, check, app, "the next field", lambda: app.key("Tab"), lambda s: s["focused_role"] == "AXTextField")
    step(bundle, check, app, "the second tab", lambda: app.key(keys["second tab"]),
         lambda s: SECOND_TITLE in s["title"])
    step(bundle, check, app, "the live tab", lambda: app.key(keys["third tab"]), lambda s: LIVE_TITLE in s["title"])
    step(bundle, check, app, "the live page's field", lambda: app.key("Tab"),
         lambda s: s["focused_role"] == "AXTextField" and "Live Heading" in s["visible_excerpt"])
    silent_step(bundle, check, app, "a heading renamed in place", lambda: app.key("r"),
         lambda s: "Renamed Heading" in s["visible_excerpt"])
    silent_step(bundle, check, app, "the body replaced", lambda: app.key("b"),
         lambda s: "Replaced Board 2" in s["title"] and "Replaced Heading 2" in s["visible_excerpt"])
    silent_step(bundle, check, app, "the body replaced again", lambda: app.key("b"),
         lambda s: "Replaced Board 3" in s["title"] and "Replaced Heading 3" in s["visible_excerpt"])
    step(bundle, check, app, "the first tab again", lambda: app.key(keys["first tab"]),
         lambda s: PAGE_TITLE in s["title"])
    step(bundle, check, app, "the address bar", lambda: app.key("ctrl+l"),
         lambda s: s["focused_role"] == "AXTextField")
    window = step(bundle, check, app, "a new window", lambda: app.key("ctrl+n"),
                  lambda s: PAGE_TITLE not in s["title"])["window_id"]
    step(bundle, check, app, "the new window closed", lambda: app.key("ctrl+w"),
         lambda s: s["window_id"] != window and PAGE_TITLE in s["title"])
    step(bundle, check, app, "the live tab after the window", lambda: app.key(keys["third tab"]),
         lambda s: "Replaced Board 3" in s["title"])


BROWSERS = {
    "firefox": (firefox_argv, f"^{PAGE_TITLE} .* Mozilla Firefox$",
                {"first tab": "alt+1", "second tab": "alt+2", "third tab": "alt+3"}),
    "chromium": (chromium_argv, f"^{PAGE_TITLE} - Chromium$",
                 {"first tab": "ctrl+1", "second tab": "ctrl+2", "third tab": "ctrl+3"}),
}


@pytest.mark.parametrize("browser", list(BROWSERS))
def test_browser_records_are_the_same_without_hints(bundle, checked_shell, real_apps, site, tmp_path,  # noqa: F811
                                                    browser):
    argv_of, window, keys = BROWSERS[browser]
    live = live_page(site, tmp_path)
    app = real_apps(browser, argv_of(tmp_path / "profile", site.page, site.second, live))
    app.wait_for_window(window)
    check = checked_shell()
    browser_session(bundle, check, app, keys)


def test_writer_records_are_the_same_without_hints(desktop, bundle, checked_shell, real_apps, tmp_path):  # noqa: F811
    argv, env = writer_argv(desktop, tmp_path, "writer body")
    app = real_apps("writer", argv, env=env)
    window = app.wait_for_window("report.odt - LibreOffice Writer", timeout=90)
    check = checked_shell()
    s = app_snapshot(bundle, app, lambda s: "report.odt" in s["title"], timeout=30, what="Writer with the document")
    check.wait_for_check_after(s, "the document shown")
    step(bundle, check, app, "the find bar", lambda: app.key("ctrl+f"), lambda s: s["focused_role"] != "AXTextArea")
    step(bundle, check, app, "back to the page",
         lambda: desktop.xdotool("mousemove", "--window", str(window), "300", "350", "click", "1"),
         lambda s: s["focused_role"] == "AXTextArea")
    typed = time.time()
    desktop.xdotool("type", "--delay", "20", "more")
    s = app_snapshot(bundle, app, lambda s: s["captured_at"] > typed and s["focused_role"] == "AXTextArea",
                     timeout=20, what="Writer after typing")
    check.wait_for_check_after(s, "typing")
    new = step(bundle, check, app, "a new document's window", lambda: app.key("ctrl+n"),
               lambda s: "Untitled" in s["title"], timeout=40)["window_id"]
    step(bundle, check, app, "the new window closed", lambda: close_window(desktop, new),
         lambda s: s["window_id"] != new and "report.odt" in s["title"], timeout=40)


def test_gedit_records_are_the_same_without_hints(desktop, bundle, checked_shell, real_apps, tmp_path):  # noqa: F811
    notes = tmp_path / "notes.txt"
    notes.write_text("first line\nsecond line\n")
    app = real_apps("gedit", ["gedit", "--standalone", str(notes)])
    app.wait_for_window("notes.txt")
    check = checked_shell()
    s = app_snapshot(bundle, app, lambda s: s["focused_role"] == "AXTextArea", what="gedit with its editing area")
    check.wait_for_check_after(s, "the file shown")
    # gedit opens a new document in a window of its own.
    window = step(bundle, check, app, "a new document", lambda: app.key("ctrl+n"),
                  lambda s: "Untitled" in s["title"])["window_id"]
    step(bundle, check, app, "the search bar", lambda: app.key("ctrl+f"), lambda s: s["focused_role"] != "AXTextArea")
    step(bundle, check, app, "back to the text", lambda: app.key("Escape"), lambda s: s["focused_role"] == "AXTextArea")
    step(bundle, check, app, "the new window closed", lambda: close_window(desktop, window),
         lambda s: s["window_id"] != window and "notes.txt" in s["title"])
    step(bundle, check, app, "the search bar of the first", lambda: app.key("ctrl+f"),
         lambda s: s["focused_role"] != "AXTextArea")
