// The backend child process: started once, watched, and stopped.
#pragma once

#include "platform/child_process.h"

#include <optional>
#include <string>
#include <vector>

// The backend of one app-mode run, owned by that run and lent to what starts,
// supervises and stops it.
struct BackendTask {
    // Absent until a successful start, then kept until the run ends.
    std::optional<ChildProcess> child;
    // The orphan guard's end of its pipe; -1 without a guard.
    int guard = -1;
};

// SIGTERM to the backend, when it still runs, and to every process it
// started; a bounded wait, then SIGKILL for what ignores SIGTERM, and the
// wait for their ends. Also after the backend has ended by itself, for what
// it left behind.
void terminateAndReap(ChildProcess& child);

// Starts `executable` without arguments in `workingDirectory` with exactly
// `environment` ("NAME=value" entries), sharing the standard streams, in a
// process group of its own. The child gets SIGTERM when the shell dies. The
// shell becomes the subreaper of its descendants first, so nothing the
// backend starts escapes its stop. On failure `error` receives the reason.
std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error);
