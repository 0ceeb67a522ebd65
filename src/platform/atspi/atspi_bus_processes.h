// The processes connected to the accessibility bus, as its daemon tells: an
// element of another process can only be served by one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// One call lists the bus's connections; the process of each new one is asked
// once (unique names are never reused). nullopt when the daemon cannot be
// asked or cannot tell a connection's process. Read once per snapshot.
std::optional<std::vector<int32_t>> atspiBusProcesses();
