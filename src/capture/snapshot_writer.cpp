#include "capture/snapshot_writer.h"

#include "capture/ax_observer.h"
#include "capture/element_walk.h"
#include "capture/front_window.h"
#include "capture/hint_check.h"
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

// "unlock" and "wake" are reported once (when `reporting`); "lock" and
// "sleep" until replaced.
void addSystemBoundary(Json& snapshot, bool reporting) {
    if (!g_system_boundary || g_system_boundary->empty())
        return;
    snapshot["system_boundary"] = *g_system_boundary;
    snapshot["system_boundary_at"] = g_system_boundary_at;
    if (reporting && (*g_system_boundary == "unlock" || *g_system_boundary == "wake")) {
        g_system_boundary.reset();
        g_system_boundary_at = 0;
    }
}

// How a record is read: the written one binds the observer to the
// application it reads and reports a boundary once; one read again for a
// check does neither.
struct RecordReading {
    bool mayGiveWay = false;
    bool writing = true;
    uint64_t sequence = 0;
};

// The record of the frontmost application, read within the open scope;
// nullopt when it gave way to a front window change.
std::optional<Json> readRecord(const RecordReading& reading) {
    const int32_t ownPid = static_cast<int32_t>(getpid());
    FrontmostIdentity front = frontmostIdentity();
    const bool shellIsFrontmost = front.pid == ownPid;
    // Binding the observer asks the application its first round trip, the
    // snapshot's longest.
    if (reading.mayGiveWay)
        allowSnapshotGiveWay([] { return desktopInspection().frontChangeWaiting(); });
    if (reading.writing && shellIsFrontmost)
        resetAXObserver();
    else if (reading.writing)
        bindAXObserver(front.pid);

    uint32_t windowId = shellIsFrontmost ? snapshotWindowId(front.pid, false)
                                         : snapshotWindowId(front.pid, accessibilityGranted());
    Json titleRecord = shellIsFrontmost ? ownWindowTitleInfo() : bestTitleForPid(front.pid, front.app);
    const bool gaveWay = snapshotGivesWay();
    allowSnapshotGiveWay(nullptr);
    if (gaveWay)
        return std::nullopt;

    Json snapshot = Json::object();
    snapshot["app"] = front.app;
    snapshot["title"] = textEntry(titleRecord, "title");
    snapshot["title_source"] = textEntry(titleRecord, "title_source");
    snapshot["bundle_id"] = front.bundleId;
    snapshot["pid"] = front.pid;
    snapshot["window_id"] = windowId;
    snapshot["sequence"] = reading.sequence;
    snapshot["helper_pid"] = ownPid;
    snapshot["ts"] = wallClockNow();
    snapshot["monotonic_ts"] = monotonicNow();
    snapshot["captured_at"] = wallClockNow();
    snapshot["context_changed_at"] = g_context_changed_at;
    snapshot["source"] = "tockwise_native_helper";
    snapshot["ax_trusted"] = accessibilityGranted();
    snapshot["screen_recording_granted"] = screenRecordingGranted();
    snapshot["permission_phase"] = "running";
    addSystemBoundary(snapshot, reading.writing);
    if (auto idle = desktopInspection().userIdle()) {
        snapshot["user_idle_seconds"] = idle->seconds;
        snapshot["user_idle_source"] = idle->source;
    }
    for (const auto& [key, value] : titleRecord.items())
        snapshot[key] = value;
    return snapshot;
}

} // namespace

double lastReflectedContextChange() { return g_reflected_change; }

bool writeFrontmostSnapshot(const std::string& path, bool mayGiveWay) {
    // Notifications already queued are reflected in this snapshot. Waiting out
    // the whole turn when nothing is queued would only delay every snapshot.
    dispatchPendingEvents(kPendingEventsTurnSeconds);
    const uint64_t sequence = g_snapshot_sequence + 1;
    const uint64_t walksBefore = walksOutOfTime();
    std::optional<Json> snapshot;
    {
        // Everything the snapshot records is read after this point, each
        // value once, and all of it ends with the snapshot.
        SnapshotScope scope;
        const double reflected = g_context_changed_at;
        snapshot = readRecord({mayGiveWay, true, sequence});
        if (!snapshot)
            return false;
        g_snapshot_sequence = sequence;
        writeJsonSnapshot(path, *snapshot);
        g_reflected_change = reflected;
    }
    if (hintCheckWanted())
        appendHintCheck(*snapshot, walksOutOfTime() != walksBefore, [&] { return readRecord({false, false, sequence}); });
    return true;
}
