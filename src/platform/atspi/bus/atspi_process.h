// Which processes belong to an application: the ones it started (a web
// view's web process, a browser's renderers, a sandbox in between).
#pragma once

#include <cstdint>
#include <functional>

// The parent of a process, 0 when it is unknown or gone.
using ParentOfProcess = std::function<int32_t(int32_t pid)>;

// True when `ancestor` is among the parents of `pid` (not `pid` itself).
bool processDescendsFrom(int32_t pid, int32_t ancestor, const ParentOfProcess& parentOf);
// The same, with the parents read from /proc.
bool processDescendsFrom(int32_t pid, int32_t ancestor);
// The parent of `pid` as /proc tells it; 0 when it cannot be read.
int32_t parentOfProcess(int32_t pid);
