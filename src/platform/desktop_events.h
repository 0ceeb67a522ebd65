// What the desktop tells the shell unasked: the workspace (an application
// came to the front, or ended), the session's boundaries (sleep, wake,
// lock, unlock) and the user's return after a time away. One Linux implementation (the window manager, logind, the
// screen saver) and one in-memory implementation for tests stand behind it.
#pragma once

#include <functional>

enum class DesktopEvent {
    applicationActivated,
    applicationTerminated,
    willSleep,
    didWake,
    screenLocked,
    screenUnlocked,
    // Input came after at least userReturnSeconds() without any.
    userReturned,
};

// Called on the main context, once for each event.
using DesktopEventHandler = std::function<void(DesktopEvent event)>;

class DesktopEvents {
public:
    virtual ~DesktopEvents() = default;
    // Starts every source and routes its events to `handler`. A missing
    // source (no X server, no bus) stays silent.
    virtual void start(DesktopEventHandler handler) = 0;
};

// The process-wide event sources. The Linux ones are made on first use; tests
// install their own before anything asks.
DesktopEvents& desktopEvents();
void setDesktopEvents(DesktopEvents* events);
