#include "app/context_observers.h"

#include "core/context_events.h"

void contextChangedByDesktopEvent(DesktopEvent event) {
    switch (event) {
    case DesktopEvent::applicationActivated:
    case DesktopEvent::applicationTerminated:
        markContextChanged();
        return;
    case DesktopEvent::willSleep:
        systemBoundaryChanged(SystemBoundary::sleep);
        return;
    case DesktopEvent::didWake:
        systemBoundaryChanged(SystemBoundary::wake);
        return;
    case DesktopEvent::screenLocked:
        systemBoundaryChanged(SystemBoundary::lock);
        return;
    case DesktopEvent::screenUnlocked:
        systemBoundaryChanged(SystemBoundary::unlock);
        return;
    case DesktopEvent::userReturned:
        // The backend learns of the return at once; nothing else changed.
        requestSnapshot();
        return;
    }
}

void registerContextObservers() { desktopEvents().start(contextChangedByDesktopEvent); }
