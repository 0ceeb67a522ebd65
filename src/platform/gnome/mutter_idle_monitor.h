// The session's time away from input as Mutter's idle monitor keeps it
// (org.gnome.Mutter.IdleMonitor on the session bus), and the return after a
// time away, told by the monitor's own watches.
#pragma once

#include "platform/desktop_events.h"
#include "platform/user_idle.h"

#include <optional>

// One round trip to the monitor; nullopt when it does not answer.
std::optional<UserIdle> mutterUserIdle();

// Posts userReturned at the first input after at least userReturnSeconds()
// without any; starts once per process and follows the monitor across
// restarts of the compositor.
void startMutterIdleWatch(DesktopEventHandler handler);
