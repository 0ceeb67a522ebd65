// Single-instance lock of helper-only mode: helper.lock, held with flock for
// the owner's whole life. The pid text inside is for readers only; a lock file
// that no live process holds is stale whatever it contains.
#pragma once

#include <string>

enum class HelperLock {
    acquired,       // this process owns the lock now
    heldByAnother,  // another helper runs
    unavailable,    // the lock file can be neither created nor opened
};

std::string helperLockPath();
HelperLock takeHelperLock();
// True when this process now owns the lock.
bool acquireHelperLock();
// Deletes the lock file while still holding it, then lets go; does nothing
// unless this process holds the lock.
void releaseHelperLock();
