// Workspace notifications from the window manager: the active window
// changed (activation), or a client's process left the client list
// (termination). Without an X server the source is silent.
#pragma once

#include <functional>
#include <string>

using WorkspaceNotificationHandler = std::function<void(const std::string& notificationName)>;

void startWorkspaceEventSource(WorkspaceNotificationHandler activated, WorkspaceNotificationHandler terminated);
