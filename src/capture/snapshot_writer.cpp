#include "capture/snapshot_writer.h"

#include "capture/ax_observer.h"
#include "capture/front_window.h"
#include "capture/title_resolution.h"
#include "core/context_events.h"
#include "core/event_pump.h"
#include "core/json_file_writer.h"
#include "permissions/permission_probes.h"
#include "platform/desktop_inspection.h"
#include "platform/snapshot_scope.h"
#include "util/clock.h"

#include <unistd.h>

uint64_t g_snapshot_sequence = 0;

namespace {

constexpr double kPendingEventsTurnSeconds = 0.05;
double g_reflected_change = 0;

struct FrontmostIdentity {
    std::string app = "unknown";
    std::string bundleId;
    int32_t pid = 0;
};

FrontmostIdentity frontmostIdentity() {
    FrontmostIdentity identity;
    auto front = desktopInspection().frontmostApplication();
    if (!front)
        return identity;
    if (front->localizedName)
        identity.app = *front->localizedName;
    else if (front->bundleIdentifier)
        identity.app = *front->bundleIdentifier;
    identity.bundleId = front->bundleIdentifier.value_or("");
    identity.pid = front->pid;
    return identity;
}

std::string textEntry(const Json& record, const char* key) {
    auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// "unlock" and "wake" are reported once; "lock" and "sleep" until replaced.
void addSystemBoundary(Json& snapshot) {
    if (!g_system_boundary || g_system_boundary->empty())
        return;
    snapshot["system_boundary"] = *g_system_boundary;
    snapshot["system_boundary_at"] = g_system_boundary_at;
    if (*g_system_boundary == "unlock" || *g_system_boundary == "wake") {
        g_system_boundary.reset();
        g_system_boundary_at = 0;
    }
}

} // namespace

double lastReflectedContextChange() { return g_reflected_change; }

bool writeFrontmostSnapshot(const std::string& path, bool mayGiveWay) {
    // Notifications already queued are reflected in this snapshot. Waiting out
    // the whole turn when nothing is queued would only delay every snapshot.
    dispatchPendingEvents(kPendingEventsTurnSeconds);
    // Everything the snapshot records is read after this point, each value
    // once, and all of it ends with the snapshot.
    SnapshotScope scope;
    const double reflected = g_context_changed_at;

    const int32_t ownPid = static_cast<int32_t>(getpid());
    FrontmostIdentity front = frontmostIdentity();
    const bool shellIsFrontmost = front.pid == ownPid;
    // Binding the observer asks the application its first round trip, the
    // snapshot's longest.
    if (mayGiveWay)
        allowSnapshotGiveWay([] { return desktopInspection().frontChangeWaiting(); });
    if (shellIsFrontmost)
        resetAXObserver();
    else
        bindAXObserver(front.pid);

    uint32_t windowId = shellIsFrontmost ? snapshotWindowId(front.pid, false)
                                         : snapshotWindowId(front.pid, accessibilityGranted());
    Json titleRecord = shellIsFrontmost ? ownWindowTitleInfo() : bestTitleForPid(front.pid, front.app);
    const bool gaveWay = snapshotGivesWay();
    allowSnapshotGiveWay(nullptr);
    if (gaveWay)
        return false;

    Json snapshot = Json::object();
    snapshot["app"] = front.app;
    snapshot["title"] = textEntry(titleRecord, "title");
    snapshot["title_source"] = textEntry(titleRecord, "title_source");
    snapshot["bundle_id"] = front.bundleId;
    snapshot["pid"] = front.pid;
    snapshot["window_id"] = windowId;
    snapshot["sequence"] = ++g_snapshot_sequence;
    snapshot["helper_pid"] = ownPid;
    snapshot["ts"] = wallClockNow();
    snapshot["monotonic_ts"] = monotonicNow();
    snapshot["captured_at"] = wallClockNow();
    snapshot["context_changed_at"] = g_context_changed_at;
    snapshot["source"] = "tockwise_native_helper";
    snapshot["ax_trusted"] = accessibilityGranted();
    snapshot["screen_recording_granted"] = screenRecordingGranted();
    snapshot["permission_phase"] = "running";
    addSystemBoundary(snapshot);
    if (auto idle = desktopInspection().userIdle()) {
        snapshot["user_idle_seconds"] = idle->seconds;
        snapshot["user_idle_source"] = idle->source;
    }
    for (const auto& [key, value] : titleRecord.items())
        snapshot[key] = value;

    writeJsonSnapshot(path, snapshot);
    g_reflected_change = reflected;
    return true;
}
