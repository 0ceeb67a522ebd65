#include "platform/x11/x11_desktop.h"

#include "platform/application_naming.h"
#include "platform/snapshot_scope.h"
#include "platform/window_rules.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_facts.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr unsigned kOwnerFacts = kWindowOwnerPid | kWindowIdentity | kWindowTypeAndStates;
constexpr unsigned kListFacts = kOwnerFacts | kWindowViewable | kWindowFrame | kWindowDesktop | kWindowName;

bool onScreenNow(const WindowFacts& window, std::optional<uint32_t> currentDesktop) {
    return window.viewable && !window.states.hidden && showsOnCurrentDesktop(window.desktop, currentDesktop) &&
           windowLayer(window.type, window.states).has_value();
}

WindowListEntry listEntry(const WindowFacts& window, ApplicationNamer& namer) {
    WindowListEntry entry;
    entry.layer = windowLayer(window.type, window.states);
    entry.number = window.window;
    entry.name = window.name;
    entry.bounds = window.frame;
    if (window.pid != 0)
        entry.ownerPid = window.pid;
    entry.ownerName = namer.name(window.identity, window.pid).localizedName;
    return entry;
}

// What the shared window rules need of a client window.
WindowDescription descriptionOf(const WindowFacts& window) {
    WindowDescription description;
    description.pid = window.pid;
    description.naming = window.identity;
    description.kind = windowKindOf(window.type);
    description.skipTaskbar = window.states.skipTaskbar;
    description.title = window.name.value_or("");
    description.number = window.window;
    return description;
}

// The window-id rule, the title, the screen-recording check, a window's
// position and size and the front application each look at the root's lists
// and the client windows. A snapshot reads them in one round trip for the
// root and one for every window it lists: at an activation the server is busy
// redrawing, and each round trip can wait a millisecond.
struct DesktopFacts {
    RootFacts root;
    std::vector<WindowFacts> windows; // the stacking list front to back, then clients it lacks, then the active window
    std::map<xcb_window_t, size_t> indexOf;

    const WindowFacts* find(xcb_window_t window) const {
        auto it = indexOf.find(window);
        return it == indexOf.end() ? nullptr : &windows[it->second];
    }
};

// What a snapshot has read of the X server.
struct X11Reads {
    std::optional<std::optional<DesktopFacts>> desktop;
    std::optional<std::vector<WindowListEntry>> windowList; // named once: naming reads desktop entries
};

std::optional<DesktopFacts> readDesktopFacts() {
    X11Connection* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    auto root = readRootFacts(*connection, kRootActiveWindow | kRootClientList | kRootStacking | kRootCurrentDesktop |
                                               kRootWindowManager);
    if (!root)
        return std::nullopt;
    DesktopFacts desktop;
    std::vector<xcb_window_t> listed;
    auto list = [&](xcb_window_t window) {
        if (window != XCB_NONE && desktop.indexOf.try_emplace(window, listed.size()).second)
            listed.push_back(window);
    };
    for (auto it = root->stacking.rbegin(); it != root->stacking.rend(); ++it)
        list(*it);
    for (xcb_window_t window : root->clients)
        list(window);
    list(root->activeWindow);
    list(root->windowManagerCheck);
    auto windows = readWindowFacts(*connection, listed, kListFacts);
    if (!windows)
        return std::nullopt;
    desktop.root = std::move(*root);
    desktop.windows = std::move(*windows);
    return desktop;
}

const std::optional<DesktopFacts>& desktopFacts() {
    auto& reads = snapshotReads<X11Reads>();
    if (!reads.desktop)
        reads.desktop = readDesktopFacts();
    return *reads.desktop;
}

std::vector<WindowListEntry> windowListOf(const DesktopFacts& desktop) {
    ApplicationNamer namer;
    std::vector<WindowListEntry> list;
    for (auto it = desktop.root.stacking.rbegin(); it != desktop.root.stacking.rend(); ++it) {
        const WindowFacts* window = desktop.find(*it);
        if (window && onScreenNow(*window, desktop.root.currentDesktop))
            list.push_back(listEntry(*window, namer));
    }
    return list;
}

std::vector<WindowGeometry> clientGeometriesOf(const DesktopFacts& desktop) {
    std::vector<WindowGeometry> geometries;
    for (xcb_window_t client : desktop.root.clients) {
        const WindowFacts* window = desktop.find(client);
        if (!window || !window->area || !window->frame)
            continue;
        const ClientArea& area = *window->area;
        geometries.push_back({CGRect{static_cast<double>(area.rootX), static_cast<double>(area.rootY),
                                     static_cast<double>(area.width), static_cast<double>(area.height)},
                              *window->frame});
    }
    return geometries;
}

} // namespace

std::optional<std::vector<WindowListEntry>> x11WindowList() {
    const auto& desktop = desktopFacts();
    if (!desktop)
        return std::nullopt;
    auto& known = snapshotReads<X11Reads>().windowList;
    if (!known)
        known = windowListOf(*desktop);
    return known;
}

std::optional<CGRect> x11FrameOfReportedWindow(const CGRect& reported) {
    const auto& desktop = desktopFacts();
    if (!desktop)
        return std::nullopt;
    return frameOfReportedWindow(reported, clientGeometriesOf(*desktop));
}

bool x11CaptureWindowImage(uint32_t windowNumber) {
    X11Connection* connection = x11Connection();
    if (!connection || windowNumber == 0)
        return false;
    auto facts = readWindowFacts(*connection, {windowNumber}, kWindowFrame);
    if (!facts || !facts->front().area)
        return false;
    // The server only hands out pixels that are on the screen.
    const ClientArea& area = *facts->front().area;
    const xcb_screen_t* screen = connection->screen;
    auto pixel = pixelOnScreen(area.rootX, area.rootY, area.width, area.height, screen->width_in_pixels,
                               screen->height_in_pixels);
    if (!pixel)
        return false;

    X11Batch batch(*connection);
    auto cookie = batch.add(xcb_get_image(batch.xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, windowNumber,
                                          static_cast<int16_t>(pixel->x), static_cast<int16_t>(pixel->y), 1, 1,
                                          ~0u));
    if (!batch.settle())
        return false;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(batch.xcb(), cookie, nullptr));
    return image != nullptr;
}

bool x11SessionGrantsCapture() {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    if (sessionType && std::strcmp(sessionType, "wayland") == 0)
        return false;
    return x11Connection() != nullptr;
}

namespace {

// A window manager that ended leaves its last _NET_ACTIVE_WINDOW behind, and
// the window it named may live on: with its check window gone, no one says
// which window is in front.
bool windowManagerEnded(const DesktopFacts& desktop) {
    if (desktop.root.windowManagerCheck == XCB_NONE)
        return false;
    const WindowFacts* check = desktop.find(desktop.root.windowManagerCheck);
    return !check || !check->eventMask;
}

} // namespace

std::optional<RunningApplication> x11FrontmostApplication() {
    const auto& desktop = desktopFacts();
    if (!desktop || desktop->root.activeWindow == XCB_NONE || windowManagerEnded(*desktop))
        return std::nullopt;
    ApplicationNamer namer;
    RunningApplication app = applicationOfWindow(descriptionOf(*desktop->find(desktop->root.activeWindow)), namer);
    // A stale active window (already destroyed) says nothing at all.
    if (app.pid == 0 && !app.localizedName && !app.bundleIdentifier)
        return std::nullopt;
    return app;
}

std::vector<RunningApplication> x11RunningApplications() {
    const auto& desktop = desktopFacts();
    if (!desktop)
        return {};
    std::vector<WindowDescription> clients;
    clients.reserve(desktop->root.clients.size());
    for (xcb_window_t client : desktop->root.clients)
        clients.push_back(descriptionOf(*desktop->find(client)));
    ApplicationNamer namer;
    return applicationsOfWindows(clients, namer);
}
