// Connects the desktop's event sources to the context handlers.
#pragma once

#include "platform/desktop_events.h"

// A workspace event marks the context changed; a session event records its
// system boundary too.
void contextChangedByDesktopEvent(DesktopEvent event);

// Starts the desktop's event sources with the handler above.
void registerContextObservers();
