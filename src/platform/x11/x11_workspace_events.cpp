#include "platform/x11/x11_workspace_events.h"

#include "platform/front_window_gate.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_facts.h"

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

void postActivation();

constexpr uint32_t kPropertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;

// The front window, whose title the watch follows on its connection.
struct TitleWatch {
    xcb_window_t window = XCB_NONE;
    // Other code on the connection may have selected the mask there already;
    // leaving takes back only what the watch added.
    bool maskAdded = false;
    std::optional<std::string> name; // as last read
};

// The window manager announces both changes as root window properties, and
// the front window its title as its own; the watch shares the query
// connection and follows it when it is reopened.
struct WorkspaceWatch {
    DesktopEventHandler post;
    GSource* source = nullptr; // lives as long as the process
    GPollFD socket{};
    bool polling = false;
    uint64_t generation = 0; // of the watched connection; 0: none
    XcbReply<xcb_generic_event_t> pendingEvent;
    FrontWindowGate<xcb_window_t> activeWindow{postActivation};
    std::map<xcb_window_t, int32_t> clientOwners;
    TitleWatch title;
    bool titleChangeHeard = false; // by changeWaiting(), not dispatched yet
};

WorkspaceWatch g_watch;

void postActivation() {
    if (g_watch.post)
        g_watch.post(DesktopEvent::applicationActivated);
}

std::optional<xcb_window_t> windowOrNothing(xcb_window_t window) {
    return window == XCB_NONE ? std::nullopt : std::optional<xcb_window_t>(window);
}

std::vector<int32_t> ownersOf(const std::map<xcb_window_t, int32_t>& clientOwners) {
    std::vector<int32_t> owners;
    for (const auto& [window, pid] : clientOwners)
        owners.push_back(pid);
    return owners;
}

// Windows already seen keep the owner they had; only new ones are asked.
std::map<xcb_window_t, int32_t> ownersOfClients(X11Connection& connection, const std::vector<xcb_window_t>& clients) {
    std::map<xcb_window_t, int32_t> owners;
    std::vector<xcb_window_t> unseen;
    for (xcb_window_t window : clients) {
        auto known = g_watch.clientOwners.find(window);
        if (known != g_watch.clientOwners.end())
            owners.emplace(window, known->second);
        else
            unseen.push_back(window);
    }
    if (unseen.empty())
        return owners;
    if (auto facts = readWindowFacts(connection, unseen, kWindowOwnerPid)) {
        for (const WindowFacts& window : *facts)
            owners.emplace(window.window, window.pid);
    }
    return owners;
}

void detach() {
    if (g_watch.polling)
        g_source_remove_poll(g_watch.source, &g_watch.socket);
    g_watch.polling = false;
    g_watch.generation = 0;
    g_watch.pendingEvent.reset();
    g_watch.activeWindow.reset(std::nullopt);
    g_watch.clientOwners.clear();
    // The selections went with the connection.
    g_watch.title = TitleWatch{};
    g_watch.titleChangeHeard = false;
}

void selectEvents(X11Connection& connection, xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(connection.xcb, window, XCB_CW_EVENT_MASK, &mask);
}

// A window that is gone has nothing to take back. One destroyed after its
// mask was read answers BadWindow, which the dispatch passes over.
void leaveTitleOf(X11Connection& connection, const WindowFacts& window) {
    if (g_watch.title.maskAdded && window.eventMask)
        selectEvents(connection, window.window, *window.eventMask & ~kPropertyMask);
    g_watch.title = TitleWatch{};
}

void enterTitleOf(X11Connection& connection, const WindowFacts& window) {
    if (!window.eventMask)
        return;
    g_watch.title.window = window.window;
    g_watch.title.name = window.name;
    g_watch.title.maskAdded = (*window.eventMask & kPropertyMask) == 0;
    if (g_watch.title.maskAdded)
        selectEvents(connection, window.window, *window.eventMask | kPropertyMask);
}

// Moves the title watch to `front`. Its name is read before the mask is
// selected; a change in between is in the activation's snapshot, read later.
void followTitleOf(X11Connection& connection, std::optional<xcb_window_t> front) {
    const xcb_window_t next = front.value_or(XCB_NONE);
    const xcb_window_t previous = g_watch.title.window;
    if (next == previous)
        return;
    std::vector<xcb_window_t> windows;
    if (previous != XCB_NONE)
        windows.push_back(previous);
    if (next != XCB_NONE)
        windows.push_back(next);
    auto facts = readWindowFacts(connection, windows, kWindowEventMask | kWindowName);
    if (!facts) {
        // Unselected or not, an old window's events no longer match the watch.
        g_watch.title = TitleWatch{};
        return;
    }
    if (previous != XCB_NONE)
        leaveTitleOf(connection, facts->front());
    if (next != XCB_NONE)
        enterTitleOf(connection, facts->back());
}

void attach(X11Connection& connection) {
    detach();
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection.xcb, connection.root, XCB_CW_EVENT_MASK, &mask);
    if (auto root = readRootFacts(connection, kRootActiveWindow | kRootClientList)) {
        g_watch.activeWindow.reset(windowOrNothing(root->activeWindow));
        g_watch.clientOwners = ownersOfClients(connection, root->clients);
        followTitleOf(connection, windowOrNothing(root->activeWindow));
    }
    g_watch.socket.fd = xcb_get_file_descriptor(connection.xcb);
    g_watch.socket.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_watch.socket.revents = 0;
    g_source_add_poll(g_watch.source, &g_watch.socket);
    g_watch.polling = true;
    g_watch.generation = connection.generation;
}

// The watched connection, or nullptr once it broke or was replaced.
X11Connection* watchedConnection() {
    X11Connection* connection = x11OpenConnection();
    return connection && connection->generation == g_watch.generation ? connection : nullptr;
}

// Replies read on this connection can leave events queued without the
// socket staying readable, so the queue is asked as well.
bool eventWaiting(X11Connection& connection) {
    if (!g_watch.pendingEvent)
        g_watch.pendingEvent.reset(xcb_poll_for_queued_event(connection.xcb));
    return g_watch.pendingEvent != nullptr;
}

XcbReply<xcb_generic_event_t> nextEvent(X11Connection& connection) {
    if (g_watch.pendingEvent)
        return std::move(g_watch.pendingEvent);
    return XcbReply<xcb_generic_event_t>(xcb_poll_for_event(connection.xcb));
}

enum class Announcement { none, activeWindow, clientList, frontTitle };

// The properties the watch follows; it passes over every other event (errors
// included: a window destroyed under a request answers BadWindow).
Announcement announcementOf(const xcb_generic_event_t& event, const X11Connection& connection) {
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return Announcement::none;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window == connection.root) {
        if (notify.atom == connection.ewmh._NET_ACTIVE_WINDOW)
            return Announcement::activeWindow;
        if (notify.atom == connection.ewmh._NET_CLIENT_LIST)
            return Announcement::clientList;
        return Announcement::none;
    }
    // A window the watch left may still send until its deselection arrives.
    if (notify.window != g_watch.title.window)
        return Announcement::none;
    if (notify.atom == connection.ewmh._NET_WM_NAME || notify.atom == XCB_ATOM_WM_NAME)
        return Announcement::frontTitle;
    return Announcement::none;
}

// True when the window manager announced a change not dispatched yet. What
// the watch would pass over is dropped on the way, as its dispatch drops it.
// A new title of the front window is kept for the dispatch but is no reason
// to give way: the snapshot under way is of that window, a change marked
// while it reads is written on the next pass, and a terminal retitled at
// every prompt would cut its snapshots short.
bool changeWaiting() {
    X11Connection* connection = watchedConnection();
    if (!connection)
        return false;
    for (;;) {
        if (!g_watch.pendingEvent)
            g_watch.pendingEvent.reset(xcb_poll_for_event(connection->xcb));
        if (!g_watch.pendingEvent)
            return false;
        switch (announcementOf(*g_watch.pendingEvent, *connection)) {
        case Announcement::activeWindow:
        case Announcement::clientList:
            return true;
        case Announcement::frontTitle:
            g_watch.titleChangeHeard = true;
            break;
        case Announcement::none:
            break;
        }
        g_watch.pendingEvent.reset();
    }
}

void postActivationIfChanged() {
    X11Connection* connection = x11Connection();
    if (!connection)
        return;
    auto root = readRootFacts(*connection, kRootActiveWindow);
    if (!root)
        return;
    g_watch.activeWindow.frontIs(windowOrNothing(root->activeWindow));
    followTitleOf(*connection, windowOrNothing(root->activeWindow));
}

// Clients set a title again unchanged (a shell at every prompt); only a new
// one is a context change. It is told the way the other window systems tell
// a front window's new title: as an activation, which marks the change.
void postTitleChangeIfRenamed() {
    X11Connection* connection = x11Connection();
    if (!connection || g_watch.title.window == XCB_NONE)
        return;
    auto facts = readWindowFacts(*connection, {g_watch.title.window}, kWindowName);
    if (!facts || facts->front().name == g_watch.title.name)
        return;
    g_watch.title.name = facts->front().name;
    postActivation();
}

void postTerminations() {
    X11Connection* connection = x11Connection();
    if (!connection)
        return;
    auto root = readRootFacts(*connection, kRootClientList);
    if (!root)
        return;
    auto owners = ownersOfClients(*connection, root->clients);
    auto departed = departedOwners(ownersOf(g_watch.clientOwners), ownersOf(owners));
    g_watch.clientOwners = std::move(owners);
    for (size_t i = 0; g_watch.post && i < departed.size(); ++i)
        g_watch.post(DesktopEvent::applicationTerminated);
}

gboolean prepareWatch(GSource*, gint* timeout) {
    *timeout = -1;
    X11Connection* connection = x11OpenConnection();
    if (!connection) {
        detach();
        return FALSE;
    }
    if (connection->generation != g_watch.generation) {
        // A server that missed a deadline is left alone until it answers.
        if (connection->unansweredFence) {
            detach();
            return FALSE;
        }
        attach(*connection);
    }
    xcb_flush(connection->xcb);
    return eventWaiting(*connection) || g_watch.titleChangeHeard;
}

gboolean checkWatch(GSource*) {
    X11Connection* connection = watchedConnection();
    if (!connection)
        return FALSE;
    if (g_watch.socket.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR))
        return TRUE;
    return eventWaiting(*connection) || g_watch.titleChangeHeard;
}

gboolean dispatchWatch(GSource*, GSourceFunc, gpointer) {
    X11Connection* connection = watchedConnection();
    if (!connection)
        return G_SOURCE_CONTINUE;
    bool activeWindowChanged = false;
    bool clientListChanged = false;
    bool titleChanged = std::exchange(g_watch.titleChangeHeard, false);
    for (auto event = nextEvent(*connection); event; event = nextEvent(*connection)) {
        const Announcement announcement = announcementOf(*event, *connection);
        activeWindowChanged = activeWindowChanged || announcement == Announcement::activeWindow;
        clientListChanged = clientListChanged || announcement == Announcement::clientList;
        titleChanged = titleChanged || announcement == Announcement::frontTitle;
    }
    if (xcb_connection_has_error(connection->xcb)) {
        detach();
        // The server went away, and every window with it: no one is in front now.
        if (g_watch.post)
            g_watch.post(DesktopEvent::applicationTerminated);
        return G_SOURCE_CONTINUE;
    }
    // An activation first: the new front's title is the one compared then.
    if (activeWindowChanged)
        postActivationIfChanged();
    if (titleChanged)
        postTitleChangeIfRenamed();
    if (clientListChanged)
        postTerminations();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_watchFuncs = {prepareWatch, checkWatch, dispatchWatch, nullptr, nullptr, nullptr};

} // namespace

void startWorkspaceEventSource(DesktopEventHandler handler) {
    if (g_watch.source)
        return;
    g_watch.post = std::move(handler);
    g_watch.source = g_source_new(&g_watchFuncs, sizeof(GSource));
    g_source_set_name(g_watch.source, "tockwise-x11-workspace");
    g_source_attach(g_watch.source, nullptr);
    // Without a server the source stays idle until a desktop query connects.
    if (X11Connection* connection = x11Connection())
        attach(*connection);
}

bool x11WorkspaceChangeWaiting() { return changeWaiting(); }
