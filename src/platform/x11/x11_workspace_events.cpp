#include "platform/x11/x11_workspace_events.h"

// Placeholder until the X11 event source lands.
void startWorkspaceEventSource(WorkspaceNotificationHandler, WorkspaceNotificationHandler) {}
