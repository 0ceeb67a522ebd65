// The application registry: which application element serves a process,
// kept until the registry announces that an application came or left, and
// the one listener that hears every application's tree changes.
#pragma once

#include "platform/desktop_inspection.h"

#include <cstdint>

// The application element of `pid`; nullptr when there is none, no
// accessibility bus, or the application stopped answering a moment ago.
AXRef atspiCreateApplication(int32_t pid);
