#include "permissions/prompt_policy.h"

#include "core/json_file_writer.h"
#include "permissions/attempts_ledger.h"
#include "permissions/permission_probes.h"
#include "permissions/signing_identity.h"
#include "platform/desktop_inspection.h"
#include "platform/snapshot_scope.h"
#include "util/clock.h"
#include "util/json.h"

#include <unistd.h>

namespace {

// The prompt is not waited for: one short look after it, then start-up goes on.
constexpr double kAfterPromptPauseSeconds = 0.5;

void noteAccessibilityGranted() {
    rememberSigningAuthority();
    clearForcePermissionPrompt();
}

// Looks at most twice: before the one prompt and a moment after it.
bool settlePermission(const std::string& frontmostPath, const std::string& permission, bool (*granted)(),
                      void (*prompt)(), void (*whenGranted)()) {
    writePermissionSnapshot(frontmostPath, permission);
    if (granted()) {
        whenGranted();
        return true;
    }
    if (!shouldPromptPermission(permission))
        return false;
    // Recorded before the prompt: a prompt counts even if the shell ends under it.
    rememberPermissionPromptAttempt(permission);
    prompt();
    usleep(static_cast<useconds_t>(fixedWait(kAfterPromptPauseSeconds) * 1e6));
    writePermissionSnapshot(frontmostPath, permission);
    bool grantedNow = granted();
    if (grantedNow)
        whenGranted();
    return grantedNow;
}

} // namespace

void writePermissionSnapshot(const std::string& frontmostPath, const std::string& permission) {
    SnapshotScope scope;
    Json record = Json::object();
    record["app"] = "TockWise Time Tracker";
    record["title"] = "";
    record["bundle_id"] = TOCKWISE_BUNDLE_ID;
    record["pid"] = static_cast<int32_t>(getpid());
    record["ts"] = wallClockNow();
    record["source"] = "tockwise_native_helper";
    record["ax_trusted"] = accessibilityGranted();
    record["screen_recording_granted"] = screenRecordingGranted();
    record["permission_phase"] = permission;
    writeJsonSnapshot(frontmostPath, record);
}

bool shouldPromptPermission(const std::string& permission, std::string* reason) {
    const char* code = "first_attempt_or_signing_changed";
    bool prompt = true;
    if (forcePermissionPromptPresent()) {
        code = "force_permission_prompt";
    } else if (permissionPromptWasAttempted(permission)) {
        code = "permission_request_already_attempted";
        prompt = false;
    }
    if (reason)
        *reason = code;
    return prompt;
}

bool waitForAccessibility(const std::string& frontmostPath) {
    return settlePermission(frontmostPath, "accessibility", accessibilityGranted,
                            [] { desktopInspection().axPromptForTrust(); }, noteAccessibilityGranted);
}

bool waitForScreenRecording(const std::string& frontmostPath) {
    return settlePermission(frontmostPath, "screen_recording", screenRecordingGranted,
                            [] { desktopInspection().cgRequestScreenCaptureAccess(); }, [] {});
}
