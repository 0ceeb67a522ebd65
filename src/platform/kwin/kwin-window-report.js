// Tockwise Capture's window report: tells the shell that loaded this script
// which windows KWin shows, front to back, and which one is active, whenever
// that changes. The shell fills in its own bus name before loading it.
//
// KWin 6 names windows "window" (workspace.windowActivated, activeWindow,
// windowList, stackingOrder); 5.27 names them "client" (clientActivated,
// activeClient, clientList) and gives each window its stacking position.

var shellBusName = "@SHELL_BUS_NAME@";
var reportPath = "/com/tockwise/capture/KWin";
var reportInterface = "com.tockwise.capture.KWinReports";

function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

function bottomToTop() {
    var windows = [];
    var stacking = workspace.stackingOrder;
    if (stacking) {
        for (var i = 0; i < stacking.length; ++i)
            windows.push(stacking[i]);
        return windows;
    }
    var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
    for (var j = 0; j < all.length; ++j)
        windows.push(all[j]);
    windows.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
    return windows;
}

function onCurrentDesktop(window) {
    if (window.onAllDesktops)
        return true;
    if (window.desktops !== undefined)
        return window.desktops.indexOf(workspace.currentDesktop) >= 0;
    return window.desktop === workspace.currentDesktop || window.desktop === -1;
}

function text(value) {
    return value === undefined || value === null ? "" : String(value);
}

function describe(window) {
    var frame = window.frameGeometry;
    return {
        id: text(window.internalId),
        caption: text(window.caption),
        resourceClass: text(window.resourceClass),
        resourceName: text(window.resourceName),
        desktopFileName: text(window.desktopFileName),
        pid: window.pid || 0,
        x: frame.x, y: frame.y, width: frame.width, height: frame.height,
        type: window.windowType,
        minimized: !!window.minimized,
        keepAbove: !!window.keepAbove,
        skipTaskbar: !!window.skipTaskbar,
        popup: !!window.popupWindow,
        onCurrentDesktop: onCurrentDesktop(window)
    };
}

function report(reason, changed) {
    var front = activeWindow();
    var stack = bottomToTop();
    var windows = [];
    // A window being removed may still be listed while KWin announces it.
    var gone = reason === "removed" ? changed : null;
    for (var i = stack.length - 1; i >= 0; --i) {
        if (stack[i] && !stack[i].deleted && stack[i] !== gone)
            windows.push(describe(stack[i]));
    }
    callDBus(shellBusName, reportPath, reportInterface, "Report", JSON.stringify({
        reason: reason,
        changed: changed ? text(changed.internalId) : "",
        active: front && front !== gone ? text(front.internalId) : "",
        windows: windows
    }));
}

function connect(signal, handler) {
    if (signal && signal.connect)
        signal.connect(handler);
}

function watch(window) {
    if (!window)
        return;
    connect(window.captionChanged, function () { report("caption", window); });
    connect(window.frameGeometryChanged, function () { report("geometry", window); });
    connect(window.minimizedChanged, function () { report("minimized", window); });
    connect(window.stackingOrderChanged, function () { report("stacking", window); });
    connect(window.desktopChanged, function () { report("desktop", window); });
    connect(window.desktopsChanged, function () { report("desktop", window); });
    connect(window.keepAboveChanged, function () { report("keepAbove", window); });
}

connect(workspace.windowActivated || workspace.clientActivated, function (window) { report("activated", window); });
connect(workspace.windowAdded || workspace.clientAdded, function (window) {
    watch(window);
    report("added", window);
});
connect(workspace.windowRemoved || workspace.clientRemoved, function (window) { report("removed", window); });
connect(workspace.currentDesktopChanged, function () { report("desktop", null); });
connect(workspace.stackingOrderChanged, function () { report("stacking", null); });

var existing = bottomToTop();
for (var k = 0; k < existing.length; ++k)
    watch(existing[k]);
report("loaded", null);
