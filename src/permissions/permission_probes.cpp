#include "permissions/permission_probes.h"

// Placeholders until the probes land: nothing is in force.
bool accessibilityGranted() { return false; }
bool accessibilityWorksFunctionally() { return false; }
bool accessibilityWorksForPid(int32_t) { return false; }
bool screenRecordingGranted() { return false; }
bool screenRecordingWorksFunctionally() { return false; }
