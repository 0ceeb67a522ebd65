// Counts every message this process sends on a libdbus connection (the
// accessibility bus): the libdbus send calls are taken over here and passed on.
#pragma once

#include <cstdint>

uint64_t dbusMessagesSent();
