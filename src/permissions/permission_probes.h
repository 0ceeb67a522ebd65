// Whether Accessibility and Screen Recording are really in force.
#pragma once

#include <cstdint>

bool accessibilityGranted();
bool accessibilityWorksFunctionally();
bool accessibilityWorksForPid(int32_t pid);
bool screenRecordingGranted();
bool screenRecordingWorksFunctionally();
