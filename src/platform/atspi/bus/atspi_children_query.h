// The collection query of an element's own children, written by hand so it
// can go out in a batch with other calls.
#pragma once

#include "platform/atspi/bus/atspi_dbus.h"

#include <atspi/atspi.h>

#include <vector>

// At most `count` children of `accessible` (the query does not search below
// them) in canonical order, whose states hold all of `states` (MATCH_ALL) or
// none of them (MATCH_NONE); no role, attribute or interface asked. An empty
// `states` matched in full takes every child. nullptr when the call cannot
// be made.
DBusMessagePtr atspiChildrenQuery(AtspiAccessible* accessible, const std::vector<AtspiStateType>& states,
                                  dbus_int32_t stateMatch, dbus_int32_t count);
