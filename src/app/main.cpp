// Tockwise Capture: the desktop shell of the time tracker.
#include "app/app_mode.h"
#include "app/context_observers.h"
#include "app/helper_loop.h"
#include "app/run_mode.h"
#include "app/user_interface.h"
#include "backend/backend_launch.h"
#include "backend/backend_task.h"
#include "capture/snapshot_writer.h"
#include "core/data_locations.h"
#include "core/process_state.h"
#include "permissions/certificate_trust.h"
#include "permissions/prompt_policy.h"
#include "util/files.h"

#include <cstdio>

int main(int argc, char** argv) {
    installStopHandler();
    const bool helperOnly = helperOnlyModeRequested(argc, argv);
    auto projectRoot = projectRootFromExecutable();
    // The backend of this run: the window shell's terminate path stops it too.
    BackendTask backend;
    // Before the window shell and the bus connections start their threads.
    if (!helperOnly && projectRoot)
        exportBackendEnvironmentToShell(*projectRoot);
    // A second launch only brings the first one's window back: it must not
    // write a snapshot or start a backend of its own.
    if (!helperOnly) {
        const UserInterface* ui = loadUserInterface(backend);
        if (ui && ui->startAppModeShell() == ShellStart::anotherInstanceRunning)
            return 0;
    }

    registerContextObservers();

    if (!projectRoot) {
        std::fputs("Could not resolve project root\n", stderr);
        return 1;
    }
    // Before anything is written: a helper that will not run must leave the
    // running helper's snapshot alone.
    if (helperOnly && !claimHelperInstance())
        return 0;
    createFolderWithParents(runtimeDataDir());
    const std::string frontmostPath = localFrontmostPath();

    writeFrontmostSnapshot(frontmostPath);
    if (!helperOnly)
        ensureSigningCertificateTrusted();
    waitForAccessibility(frontmostPath);
    waitForScreenRecording(frontmostPath);
    writeFrontmostSnapshot(frontmostPath);

    if (helperOnly) {
        std::fputs("TockWise helper-only mode: writing frontmost snapshots only\n", stderr);
        runHelperSnapshotLoop(frontmostPath);
        return 0;
    }
    return runAppMode(*projectRoot, frontmostPath, backend);
}
