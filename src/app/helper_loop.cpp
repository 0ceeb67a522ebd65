#include "app/helper_loop.h"

#include "app/event_pump.h"
#include "app/helper_lock.h"
#include "app/process_state.h"
#include "app/snapshot_heartbeat.h"
#include "capture/snapshot_writer.h"
#include "util/clock.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr double kLoopTurnSeconds = 0.25;
} // namespace

void runHelperSnapshotLoop(const std::string& frontmostPath) {
    if (!acquireHelperLock()) {
        // Say why: a live owner is the common case, but an unwritable state
        // folder must not pass for it.
        if (helperLockHeldByLiveProcess())
            std::fputs("TockWise helper-only: another helper is already running\n", stderr);
        else
            std::fprintf(stderr, "TockWise helper-only: could not create the helper lock %s\n", helperLockPath().c_str());
        return;
    }
    std::atexit(releaseHelperLock);
    writeFrontmostSnapshot(frontmostPath);
    double lastSnapshot = monotonicNow();
    while (g_stop == 0) {
        runMainContextOnce(kLoopTurnSeconds);
        writeSnapshotIfDue(frontmostPath, lastSnapshot);
    }
    releaseHelperLock();
}
