// System boundaries from the session: logind's PrepareForSleep and the own
// session's Lock/Unlock on the system bus, the screen saver's ActiveChanged on
// the session bus. A missing bus or service is silent.
#pragma once

#include "platform/desktop_events.h"

// Posts willSleep, didWake, screenLocked and screenUnlocked.
void startSessionEventSource(DesktopEventHandler handler);
