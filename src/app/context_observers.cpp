#include "app/context_observers.h"

#include "core/context_events.h"
#include "platform/session/session_events.h"
#include "platform/x11/x11_workspace_events.h"

void registerContextObservers() {
    startWorkspaceEventSource(workspaceContextChanged, workspaceContextChanged);
    startSessionEventSource(systemBoundaryChanged);
}
