// Object references ((so): bus name and path) in answers read straight off
// the bus, made into libatspi's accessibles.
#pragma once

#include "util/gobject_ptr.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

// True when references can be read: libatspi's own reader, the one behind
// its child and parent calls, is not published and is looked up at run time.
bool atspiReadsReferences();
// The accessible of the reference at `reference` (an iterator at a (so)),
// which it moves past; nullptr for the null reference or without the reader.
GObjectPtr<AtspiAccessible> atspiConsumeReference(DBusMessageIter* reference);
