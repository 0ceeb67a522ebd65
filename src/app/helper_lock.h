// Single-instance lock of helper-only mode: a file holding the owner's pid.
#pragma once

#include <string>

std::string helperLockPath();
bool acquireHelperLock();
void releaseHelperLock();
// True when the lock file names a live process (another helper runs).
bool helperLockHeldByLiveProcess();
