// The workspace events of GNOME Shell: the extension's focus and title
// signals, and AT-SPI's active frame while the extension is not there.
#pragma once

#include "platform/desktop_events.h"

// Posts applicationActivated for every focus or focused-title change, and
// when the extension comes or goes; starts once per process.
void startGnomeWindowEvents(DesktopEventHandler handler);

// A focus change of the extension that the bus connection has received and
// the main context has not dispatched yet; a title change is none.
bool gnomeFocusChangeWaiting();
