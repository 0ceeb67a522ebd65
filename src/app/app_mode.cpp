#include "app/app_mode.h"

#include "backend/backend_launch.h"
#include "backend/backend_task.h"
#include "backend/prepare_backend.h"
#include "backend/supervision_loop.h"
#include "capture/snapshot_writer.h"
#include "core/main_loop.h"
#include "util/clock.h"

#include <cstdio>
#include <optional>

namespace {

// While the job runs the snapshots keep coming at this pace, whatever the
// context does: the supervision's first pass writes what changed meanwhile.
constexpr double kPreparationSnapshotSeconds = 1.0;

// One app-mode run on one main loop: the preparation's snapshots until the
// job has handed back its record, then the launch and the supervision.
class AppModeRun {
public:
    AppModeRun(const std::string& projectRoot, const std::string& frontmostPath, BackendTask& backend)
        : projectRoot_(projectRoot), frontmostPath_(frontmostPath), backend_(backend),
          preparation_(startBackendPreparation(projectRoot)) {}

    int run() {
        watchThePreparation();
        loop_.run();
        preparationEnd_.reset();
        preparationSnapshots_.reset();
        if (supervision_) {
            const int status = supervision_->finish();
            dismissBackendGuard(backend_);
            return status;
        }
        if (launchFailed_)
            return 1;
        return afterAnEarlyStop();
    }

private:
    void watchThePreparation() {
        lastSnapshot_ = monotonicNow();
        preparationSnapshots_.emplace(StateWatchSpec{
            .dueIn = [this]() -> std::optional<double> {
                return lastSnapshot_ + kPreparationSnapshotSeconds - monotonicNow();
            },
            .onDue =
                [this] {
                    writeFrontmostSnapshot(frontmostPath_);
                    lastSnapshot_ = monotonicNow();
                    return true;
                },
        });
        preparationEnd_.emplace(StateWatchSpec{
            .dueIn = [this]() -> std::optional<double> {
                if (preparation_->finished.load(std::memory_order_acquire))
                    return 0.0;
                return std::nullopt;
            },
            .onDue =
                [this] {
                    launchPreparedBackend();
                    return false;
                },
            // The missing-backend alert is a modal dialog of its own.
            .outermostOnly = true,
        });
    }

    void launchPreparedBackend() {
        preparationSnapshots_.reset();
        preparation_->done.acquire();
        if (!launchBackend(preparation_->record, projectRoot_, frontmostPath_, backend_)) {
            launchFailed_ = true;
            loop_.quit();
            return;
        }
        supervision_.emplace(backend_, frontmostPath_, loop_);
    }

    // A stop signal ended the loop before the record was taken.
    int afterAnEarlyStop() {
        if (!preparation_->done.try_acquire()) {
            // Nothing was started, and an alert would hold up the stop.
            std::fputs("TockWise stopped before the backend was prepared\n", stderr);
            return 0;
        }
        return launchAndSuperviseBackend(preparation_->record, projectRoot_, frontmostPath_, backend_);
    }

    const std::string& projectRoot_;
    const std::string& frontmostPath_;
    BackendTask& backend_;
    std::shared_ptr<BackendPreparation> preparation_;
    MainLoop loop_;
    double lastSnapshot_ = 0;
    bool launchFailed_ = false;
    std::optional<StateWatch> preparationSnapshots_;
    std::optional<StateWatch> preparationEnd_;
    std::optional<BackendSupervision> supervision_;
};

} // namespace

int runAppMode(const std::string& projectRoot, const std::string& frontmostPath, BackendTask& backend) {
    return AppModeRun(projectRoot, frontmostPath, backend).run();
}
