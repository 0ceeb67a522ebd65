// The compositor's toplevel windows through the wlroots foreign-toplevel
// protocol: title, app id and the activated state of each, kept current by a
// source on the main context that reads the Wayland socket as events arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ForeignToplevel {
    uint64_t serial = 0; // ours, in the order the compositor announced them
    std::string title;
    std::string appId;
    bool activated = false;
};

enum class ToplevelEvent {
    updated, // a toplevel appeared or its update is complete
    closed,
    // The compositor went away or stopped telling: no toplevels until a
    // connection made again announces them.
    ended,
};

// Connects to the session's compositor (WAYLAND_DISPLAY) and binds its
// foreign-toplevel manager, once per process; false when either is missing.
bool connectForeignToplevels();

// True while a connection is up and bound. One that failed is made again
// in the background (said once on standard error), until it holds.
bool foreignToplevelsConnected();

// Asks the compositor for a reply, so one that gave up on this connection
// (an event too big for a Wayland message) drops it now, not at some later
// request of ours; the loss then comes through the watch.
void checkForeignToplevels();

// The toplevels as the compositor last completed them, oldest first, after
// reading what already waits on the socket.
std::vector<ForeignToplevel> foreignToplevels();

// The same without reading the socket: for the event handler, which runs
// while the socket is being read.
std::vector<ForeignToplevel> knownForeignToplevels();

// Calls `onEvent` on the main context for every completed update and close;
// a closed toplevel is handed over one last time.
void watchForeignToplevels(std::function<void(ToplevelEvent event, const ForeignToplevel& toplevel)> onEvent);
