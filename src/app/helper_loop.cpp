#include "app/helper_loop.h"

#include "app/helper_lock.h"
#include "capture/snapshot_heartbeat.h"
#include "capture/snapshot_writer.h"
#include "core/main_loop.h"
#include "util/clock.h"

#include <cstdio>
#include <cstdlib>

bool claimHelperInstance() {
    switch (takeHelperLock()) {
    case HelperLock::acquired:
        std::atexit(releaseHelperLock);
        return true;
    case HelperLock::heldByAnother:
        std::fputs("TockWise helper-only: another helper is already running\n", stderr);
        return false;
    case HelperLock::unavailable:
        // An unwritable state folder must not pass for a running helper.
        std::fprintf(stderr, "TockWise helper-only: could not create the helper lock %s\n", helperLockPath().c_str());
        return false;
    }
    return false;
}

void runHelperSnapshotLoop(const std::string& frontmostPath) {
    writeFrontmostSnapshot(frontmostPath);
    MainLoop loop;
    SnapshotHeartbeat heartbeat(frontmostPath, monotonicNow());
    loop.run();
    releaseHelperLock();
}
