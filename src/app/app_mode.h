// App mode after the start-up snapshots: prepare, launch and supervise the
// backend, all on the one main loop. Answers the process exit status.
#pragma once

#include <string>

struct BackendTask;

int runAppMode(const std::string& projectRoot, const std::string& frontmostPath, BackendTask& backend);
