"""The window script under both names KWin has had for its windows: 5.27's
("client": clientActivated, activeClient, clientList, a stacking position per
window, a desktop number) and 6's ("window": windowActivated, activeWindow,
stackingOrder, a list of desktops). Only 5.27 runs on this machine, so the
script runs here under gjs against a stand-in workspace of each kind, and
every report it sends is checked."""

import json
import os
import subprocess

import pytest

from harness import SOURCE_DIR

SCRIPT = os.path.join(SOURCE_DIR, "src", "platform", "kwin", "kwin-window-report.js")

# A stand-in workspace: windows A (front), B and C (on another desktop);
# `flavour` picks KWin 5.27's or 6's names. Reports land in `sent`.
STAND_IN = r"""
var flavour = FLAVOUR;
var sent = [];
function Signal() { this.handlers = []; }
Signal.prototype.connect = function (f) { this.handlers.push(f); };
Signal.prototype.emit = function (a) { this.handlers.forEach(function (f) { f(a); }); };
function Uuid(text) { this.text = text; }
Uuid.prototype.toString = function () { return this.text; };
var desktopOne = {name: "One"}, desktopTwo = {name: "Two"};
function makeWindow(id, pid, caption, stacking, onDesktop, type) {
    var w = {internalId: new Uuid(id), pid: pid, caption: caption, resourceClass: "class-" + id,
             resourceName: "name-" + id, desktopFileName: "org.example." + id, windowType: type,
             frameGeometry: {x: 10 * pid, y: 20, width: 300, height: 200}, minimized: false, keepAbove: false,
             skipTaskbar: false, popupWindow: false, onAllDesktops: false, deleted: false,
             captionChanged: new Signal(), frameGeometryChanged: new Signal(), minimizedChanged: new Signal(),
             stackingOrderChanged: new Signal(), keepAboveChanged: new Signal()};
    if (flavour === 6) {
        w.desktops = [onDesktop === 1 ? desktopOne : desktopTwo];
        w.desktopsChanged = new Signal();
    } else {
        w.desktop = onDesktop;
        w.stackingOrder = stacking;
        w.desktopChanged = new Signal();
    }
    return w;
}
var A = makeWindow("{a}", 11, "Alpha", 2, 1, 0);
var B = makeWindow("{b}", 22, "Beta", 1, 1, 5);
var C = makeWindow("{c}", 33, "Gamma", 0, 2, 0);
var all = [C, B, A];
var workspace = {currentDesktopChanged: new Signal()};
if (flavour === 6) {
    workspace.windowActivated = new Signal();
    workspace.windowAdded = new Signal();
    workspace.windowRemoved = new Signal();
    workspace.activeWindow = A;
    workspace.currentDesktop = desktopOne;
    workspace.stackingOrder = all;
    workspace.windowList = function () { return all; };
} else {
    workspace.clientActivated = new Signal();
    workspace.clientAdded = new Signal();
    workspace.clientRemoved = new Signal();
    workspace.activeClient = A;
    workspace.currentDesktop = 1;
    workspace.clientList = function () { return [A, C, B]; };
}
function setActive(w) {
    if (flavour === 6) workspace.activeWindow = w; else workspace.activeClient = w;
}
function callDBus(service, path, iface, method, text) {
    sent.push({service: service, path: path, iface: iface, method: method, report: JSON.parse(text)});
}
"""

ACTIONS = r"""
var activated = flavour === 6 ? workspace.windowActivated : workspace.clientActivated;
var added = flavour === 6 ? workspace.windowAdded : workspace.clientAdded;
var removed = flavour === 6 ? workspace.windowRemoved : workspace.clientRemoved;
setActive(B);
activated.emit(B);
B.caption = "Beta renamed";
B.captionChanged.emit();
var D = makeWindow("{d}", 44, "Delta", 3, -1, 0);
all = [C, B, A, D];
if (flavour === 6) workspace.stackingOrder = all;
var previousList = workspace.clientList;
if (flavour !== 6) workspace.clientList = function () { return [A, C, B, D]; };
added.emit(D);
D.caption = "Delta renamed";
D.captionChanged.emit();
removed.emit(A);
print(JSON.stringify(sent));
"""


def run_script(flavour):
    with open(SCRIPT) as f:
        script = f.read().replace("@SHELL_BUS_NAME@", ":1.42")
    program = STAND_IN.replace("FLAVOUR", str(flavour)) + script + ACTIONS
    out = subprocess.run(["gjs", "-c", program], capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.strip().splitlines()[-1])


def summary(report):
    return (report["reason"], report["changed"], report["active"],
            [(w["id"], w["caption"], w["onCurrentDesktop"]) for w in report["windows"]])


@pytest.mark.parametrize("flavour", [5, 6])
def test_every_change_is_reported_with_the_windows_front_to_back(flavour):
    sent = run_script(flavour)
    assert {(s["service"], s["path"], s["iface"], s["method"]) for s in sent} == {
        (":1.42", "/com/tockwise/capture/KWin", "com.tockwise.capture.KWinReports", "Report")}
    reports = [summary(s["report"]) for s in sent]
    front = [("{a}", "Alpha", True), ("{b}", "Beta", True), ("{c}", "Gamma", False)]
    renamed = [("{a}", "Alpha", True), ("{b}", "Beta renamed", True), ("{c}", "Gamma", False)]
    # D sits on every desktop (5.27: desktop -1; 6: its one desktop is not the current one).
    with_d = [("{d}", "Delta", flavour == 5)] + renamed
    assert reports == [
        ("loaded", "", "{a}", front),
        ("activated", "{b}", "{b}", front),
        ("caption", "{b}", "{b}", renamed),
        ("added", "{d}", "{b}", with_d),
        ("caption", "{d}", "{b}", [("{d}", "Delta renamed", flavour == 5)] + renamed),
        ("removed", "{a}", "{b}", [("{d}", "Delta renamed", flavour == 5)] + renamed[1:]),
    ]


@pytest.mark.parametrize("flavour", [5, 6])
def test_a_window_is_described_in_full(flavour):
    loaded = run_script(flavour)[0]["report"]
    beta = loaded["windows"][1]
    assert beta == {"id": "{b}", "caption": "Beta", "resourceClass": "class-{b}", "resourceName": "name-{b}",
                    "desktopFileName": "org.example.{b}", "pid": 22, "x": 220, "y": 20, "width": 300,
                    "height": 200, "type": 5, "minimized": False, "keepAbove": False, "skipTaskbar": False,
                    "popup": False, "onCurrentDesktop": True}
