// Object references ((so): the bus name of the connection that serves an
// object and its path) in answers read straight off the bus, and the
// accessibles they name.
#pragma once

#include "util/gobject_ptr.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <optional>
#include <string>

struct AtspiReference {
    std::string busName;
    std::string path;
};

// The reference at `at` (an iterator at a (so)), which it moves past;
// nullopt when `at` holds none.
std::optional<AtspiReference> atspiReadReference(DBusMessageIter* at);

// True for the reference that names no object (a root's parent, for one).
bool atspiIsNullReference(const AtspiReference& reference);

// The accessible `reference` names: the one libatspi keeps for that object
// where it has one, else one made for it and kept there, so that every read
// of the object, ours and libatspi's, meets the same accessible. nullptr
// for the null reference; nullopt when the application that serves it has
// not been met yet (by `near`, an accessible of the application that
// answered, or before), or for an application's root that libatspi has not
// made yet.
std::optional<GObjectPtr<AtspiAccessible>> atspiAccessibleOf(const AtspiReference& reference,
                                                             AtspiAccessible* near);
