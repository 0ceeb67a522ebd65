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
    // The compositor went away or stopped telling: no toplevels from now on.
    ended,
};

// Connects to the session's compositor (WAYLAND_DISPLAY) and binds its
// foreign-toplevel manager, once per process; false when either is missing.
bool connectForeignToplevels();

// The toplevels as the compositor last completed them, oldest first, after
// reading what already waits on the socket.
std::vector<ForeignToplevel> foreignToplevels();

// The same without reading the socket: for the event handler, which runs
// while the socket is being read.
std::vector<ForeignToplevel> knownForeignToplevels();

// Calls `onEvent` on the main context for every completed update and close;
// a closed toplevel is handed over one last time.
void watchForeignToplevels(std::function<void(ToplevelEvent event, const ForeignToplevel& toplevel)> onEvent);
