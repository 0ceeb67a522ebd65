// Workspace notifications from the window manager: the active window
// changed or retitled itself (activation), or a client's process left the
// client list (termination). Without an X server the source is silent.
#pragma once

#include "platform/desktop_events.h"

// Posts applicationActivated and applicationTerminated; started once.
void startWorkspaceEventSource(DesktopEventHandler handler);

// An activation or a change of the client list read from the server and not
// dispatched yet; what the read passes over stays for the dispatch.
bool x11WorkspaceChangeWaiting();
