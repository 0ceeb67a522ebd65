// Settles one privacy permission at start-up: prompt at most once per signing
// identity, record the attempt first, publish a permission-phase record.
#pragma once

#include <string>

bool waitForAccessibility(const std::string& frontmostPath);
bool waitForScreenRecording(const std::string& frontmostPath);
