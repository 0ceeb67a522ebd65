// App mode after the start-up snapshots: prepare, launch and supervise the
// backend. Answers the process exit status.
#pragma once

#include <string>

int runAppMode(const std::string& projectRoot, const std::string& frontmostPath);
