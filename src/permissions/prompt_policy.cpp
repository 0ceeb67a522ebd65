#include "permissions/prompt_policy.h"

// Placeholders until the prompt policy lands.
bool waitForAccessibility(const std::string&) { return false; }
bool waitForScreenRecording(const std::string&) { return false; }
