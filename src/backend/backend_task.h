// The backend child process: started once, watched, and stopped.
#pragma once

#include "platform/child_process.h"

#include <optional>
#include <string>
#include <vector>

// Absent until a successful start, then kept until the process ends.
extern std::optional<ChildProcess> g_backend_task;

// SIGTERM, a bounded wait, then SIGKILL for a child that ignores SIGTERM, and
// the wait for its exit.
void terminateAndReap(ChildProcess& child);

// Starts `executable` without arguments in `workingDirectory` with exactly
// `environment` ("NAME=value" entries), sharing the standard streams, in a
// process group of its own. The child gets SIGTERM when the shell dies. On
// failure `error` receives the reason.
std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error);
