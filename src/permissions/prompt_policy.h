// Settles one privacy permission at start-up: prompt at most once per signing
// identity, record the attempt first, publish a permission-phase record.
#pragma once

#include <string>

// Each returns whether its permission is granted at the end.
bool waitForAccessibility(const std::string& frontmostPath);
bool waitForScreenRecording(const std::string& frontmostPath);

// Whether to show the prompt for `permission` ("accessibility" or
// "screen_recording"); `reason`, when given, receives the reason code.
bool shouldPromptPermission(const std::string& permission, std::string* reason = nullptr);

// Replaces the snapshot file with the nine-key permission-phase record.
void writePermissionSnapshot(const std::string& frontmostPath, const std::string& permission);
