// The processes connected to the accessibility bus, as its daemon tells: an
// element of another process can only be served by one of them.
#pragma once

#include <cstdint>
#include <optional>

// Whether a process that `pid` started (a web view's web process) is
// connected to the bus; nullopt when the daemon cannot be asked or cannot
// tell a connection's process. The connections are listed again once the
// daemon has announced a change (every snapshot while its announcements
// cannot be heard); each new one's process, and whether `pid` started it,
// are worked out once (unique names are never reused).
std::optional<bool> atspiBusHasProcessStartedBy(int32_t pid);
