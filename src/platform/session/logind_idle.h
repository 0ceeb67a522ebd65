// The session's idle hint as logind keeps it, for sessions whose window
// system has no idle mechanism of its own. Only a desktop that sets the hint
// makes it mean anything: one never set is no answer, not "active".
#pragma once

#include "platform/desktop_events.h"
#include "platform/user_idle.h"

#include <optional>

// One round trip to logind; nullopt when there is no session or nothing
// ever set its hint.
std::optional<UserIdle> logindUserIdle();

// Posts userReturned when the hint clears after at least userReturnSeconds().
void startLogindIdleWatch(DesktopEventHandler handler);
