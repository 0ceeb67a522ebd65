#include "app/helper_loop.h"

#include "app/context_events.h"
#include "app/data_locations.h"
#include "app/event_pump.h"
#include "app/helper_lock.h"
#include "app/process_state.h"
#include "capture/snapshot_writer.h"
#include "util/clock.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr double kLoopTurnSeconds = 0.25;
constexpr double kHeartbeatSeconds = 5.0;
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
    double lastSnapshot = wallClockNow();
    while (g_stop == 0) {
        runMainContextOnce(kLoopTurnSeconds);
        if (g_context_dirty != 0 || wallClockNow() - lastSnapshot >= kHeartbeatSeconds) {
            // The lookup brings back a state folder removed while we run.
            localFrontmostPath();
            writeFrontmostSnapshot(frontmostPath);
            g_context_dirty = 0;
            lastSnapshot = wallClockNow();
        }
    }
    releaseHelperLock();
}
