// Connects the desktop's event sources to the context handlers.
#pragma once

// Starts the desktop's event sources (window manager, logind, screen saver)
// and routes each to its handler in core/context_events.h. A missing source
// stays silent.
void registerContextObservers();
