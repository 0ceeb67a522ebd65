#include "app/app_mode.h"

#include "backend/backend_launch.h"
#include "backend/prepare_backend.h"
#include "capture/snapshot_writer.h"
#include "core/event_pump.h"
#include "core/process_state.h"
#include "util/clock.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(250);
constexpr double kPumpSeconds = 0.25;
constexpr double kSnapshotSeconds = 1.0;

// Keeps the user interface and the snapshots going while the job runs. True
// once the job has handed back its record; false when a stop signal came first.
bool waitForPreparation(BackendPreparation& preparation, const std::string& frontmostPath) {
    double lastSnapshot = monotonicNow();
    for (;;) {
        if (preparation.done.try_acquire_for(kWaitSlice))
            return true;
        if (g_stop != 0)
            return preparation.done.try_acquire();
        pumpEvents(kPumpSeconds);
        if (monotonicNow() - lastSnapshot >= kSnapshotSeconds) {
            writeFrontmostSnapshot(frontmostPath);
            lastSnapshot = monotonicNow();
        }
    }
}

} // namespace

int runAppMode(const std::string& projectRoot, const std::string& frontmostPath) {
    auto preparation = startBackendPreparation(projectRoot);
    if (!waitForPreparation(*preparation, frontmostPath)) {
        // Nothing was started, and an alert would hold up the stop.
        std::fputs("TockWise stopped before the backend was prepared\n", stderr);
        return 0;
    }
    return launchAndSuperviseBackend(preparation->record, projectRoot, frontmostPath);
}
