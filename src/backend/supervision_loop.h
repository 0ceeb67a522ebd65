// The main-thread loop while the backend runs: events, the window address,
// the quit grace and the snapshots; then the shutdown and the exit status.
#pragma once

#include "backend/backend_task.h"
#include "capture/snapshot_heartbeat.h"
#include "core/main_loop.h"
#include "util/gobject_ptr.h"

#include <optional>
#include <string>

typedef struct _GFileMonitor GFileMonitor;

// Seconds a requested quit may take before the backend is stopped by force.
inline constexpr double kQuitGraceSeconds = 8.0;
// Seconds without a window address after which standard error says what the
// address file holds; once, and the window still opens on a later address.
inline constexpr double kWindowAddressPatienceSeconds = 10.0;

// The supervision's sources on the main loop, for as long as it lives: the
// snapshots (the first one at once), the backend's exit, the quit grace, the
// window address file and the leftovers the backend left to the shell. It
// quits `loop` when the backend has ended or the grace ran out; a stop signal
// quits the loop by itself.
class BackendSupervision {
public:
    BackendSupervision(BackendTask& backend, std::string frontmostPath, MainLoop& loop);
    ~BackendSupervision();
    BackendSupervision(const BackendSupervision&) = delete;
    BackendSupervision& operator=(const BackendSupervision&) = delete;

    // After the loop: the shutdown the way it ended asks for, and the exit
    // status: the child's exit code, or the number of the signal that ended
    // it, and 1 (with a line on standard error) when its status was lost or
    // nothing was started.
    int finish();

    // The address file changed on disk.
    void addressFileChanged();

private:
    void watchForWindowAddress();
    void stopWatchingAddressFile();

    BackendTask& backend_;
    MainLoop& loop_;
    double addressSince_;
    double lastAddressLook_ = 0;
    bool addressTold_ = false;
    double lastLeftoverLook_ = 0;
    SnapshotHeartbeat heartbeat_;
    GObjectPtr<GFileMonitor> addressMonitor_;
    std::optional<StateWatch> exitWatch_;
    std::optional<StateWatch> graceWatch_;
    std::optional<StateWatch> leftoverWatch_;
    std::optional<StateWatch> addressWatch_;
};

// Supervises `backend` on a main loop of its own until it ends or a stop
// arrives, then shuts it down; answers finish()'s status.
int superviseBackend(BackendTask& backend, const std::string& frontmostPath);

// The window address as stored so far; "" until the backend has published one.
std::string storedWindowAddress();
// Forgets the stored address, as at process start.
void forgetHeadlessWindowAddressForTesting();

// Where an adopted address goes to be shown: the window module, which answers
// false without a window. Without it the address is only kept.
void setWindowAddressPresenter(bool (*show)(const std::string& address));
