#include "permissions/attempts_ledger.h"
#include "permissions/prompt_policy.h"
#include "support/memory_desktop.h"
#include "support/signing_bundle.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// An application whose window list reads, i.e. Accessibility works.
const Json kReadableApp = {{"pid", 77},
                           {"name", "Editor"},
                           {"element", {{"AXWindows", {{{"AXRole", "AXWindow"}}}}}}};
// A foreign window that can be captured, i.e. Screen Recording works.
const Json kCapturableWindow = {{"pid", 77}, {"number", 5}, {"layer", 0}};

class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.toolDescribes("TockWise Time Tracker", "ab12");
        use(Json::object());
    }
    void TearDown() override { setDesktopInspection(nullptr); }

    void use(const Json& description) {
        desktop = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop.get());
    }
    Json file(const std::string& path) {
        auto text = readWholeFile(path);
        return text ? Json::parse(*text, nullptr, false) : Json();
    }
    Json ledger() { return file(permissionAttemptsPath()); }
    void settle() {
        waitForAccessibility(frontmost);
        waitForScreenRecording(frontmost);
    }
    void force() { writeFileAtomically(forcePermissionPromptPath(), "please"); }

    SigningBundle bundle;
    std::unique_ptr<MemoryDesktop> desktop;
    std::string frontmost = bundle.temp / "frontmost.json";
};

TEST_F(PolicyTest, DecisionTableRowByRow) {
    struct Row {
        const char* what;
        bool forceMarker;
        Json ledger;
        bool prompt;
        const char* reason;
    };
    const Json matching = {{"requested", true}, {"code_fingerprint", "ab12"}};
    const Json otherIdentity = {{"requested", true}, {"code_fingerprint", "cd34"}};
    const Row rows[] = {
        {"marker, matching entry", true, {{"accessibility", matching}}, true, "force_permission_prompt"},
        {"marker, no ledger", true, nullptr, true, "force_permission_prompt"},
        {"no entry", false, Json::object(), true, "first_attempt_or_signing_changed"},
        {"entry not an object", false, {{"accessibility", "requested"}}, true, "first_attempt_or_signing_changed"},
        {"requested false", false, {{"accessibility", {{"requested", false}, {"code_fingerprint", "ab12"}}}}, true,
         "first_attempt_or_signing_changed"},
        {"requested true, same identity", false, {{"accessibility", matching}}, false,
         "permission_request_already_attempted"},
        {"requested true, other identity", false, {{"accessibility", otherIdentity}}, true,
         "first_attempt_or_signing_changed"},
    };
    for (const auto& row : rows) {
        clearForcePermissionPrompt();
        removeFile(permissionAttemptsPath());
        if (row.forceMarker)
            force();
        if (!row.ledger.is_null())
            writeFileAtomically(permissionAttemptsPath(), row.ledger.dump());
        bundle.takeToolRuns();
        std::string reason = "untouched";
        EXPECT_EQ(shouldPromptPermission("accessibility", &reason), row.prompt) << row.what;
        EXPECT_EQ(reason, row.reason) << row.what;
        EXPECT_EQ(shouldPromptPermission("accessibility"), row.prompt) << row.what << " (no reason asked)";
        if (row.forceMarker) {
            EXPECT_EQ(bundle.takeToolRuns(), 0) << row.what << ": the ledger is not consulted";
        }
    }
}

TEST_F(PolicyTest, PermissionPhaseRecordHasExactlyNineKeys) {
    use({{"trusted", true}});
    writePermissionSnapshot(frontmost, "screen_recording");
    Json record = file(frontmost);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "title", "bundle_id", "pid", "ts", "source", "ax_trusted",
                                              "screen_recording_granted", "permission_phase"}));
    EXPECT_EQ(record["app"], "TockWise Time Tracker");
    EXPECT_EQ(record["title"], "");
    EXPECT_EQ(record["bundle_id"], "com.tockwise.capture");
    EXPECT_EQ(record["pid"], getpid());
    EXPECT_EQ(record["source"], "tockwise_native_helper");
    EXPECT_EQ(record["ax_trusted"], true);
    EXPECT_EQ(record["screen_recording_granted"], false);
    EXPECT_EQ(record["permission_phase"], "screen_recording");
}

TEST_F(PolicyTest, FirstStartPromptsForBothAndRecordsThemFirst) {
    EXPECT_FALSE(waitForAccessibility(frontmost));
    EXPECT_EQ(file(frontmost)["permission_phase"], "accessibility");
    EXPECT_FALSE(waitForScreenRecording(frontmost));
    EXPECT_EQ(desktop->accessibilityPrompts, 1);
    EXPECT_EQ(desktop->screenRecordingPrompts, 1);
    Json attempts = ledger();
    for (const char* permission : {"accessibility", "screen_recording"}) {
        EXPECT_EQ(attempts[permission]["requested"], true) << permission;
        EXPECT_EQ(attempts[permission]["signing_authority"], "TockWise Time Tracker") << permission;
        EXPECT_EQ(attempts[permission]["code_fingerprint"], "ab12") << permission;
    }
    EXPECT_EQ(file(frontmost)["permission_phase"], "screen_recording");
    EXPECT_FALSE(pathExists(bundle.inRuntime("trusted_sign_authority.txt")));
}

TEST_F(PolicyTest, SameIdentityPromptsForNothingAndLeavesTheLedgerAlone) {
    settle();
    auto before = readWholeFile(permissionAttemptsPath());
    use(Json::object());
    settle();
    EXPECT_EQ(desktop->accessibilityPrompts, 0);
    EXPECT_EQ(desktop->screenRecordingPrompts, 0);
    EXPECT_EQ(readWholeFile(permissionAttemptsPath()), before);
}

TEST_F(PolicyTest, NewFingerprintPromptsOnceMore) {
    settle();
    bundle.toolDescribes("TockWise Time Tracker", "ef56");
    use(Json::object());
    settle();
    EXPECT_EQ(desktop->accessibilityPrompts, 1);
    EXPECT_EQ(desktop->screenRecordingPrompts, 1);
    EXPECT_EQ(ledger()["accessibility"]["code_fingerprint"], "ef56");
    EXPECT_EQ(ledger()["screen_recording"]["code_fingerprint"], "ef56");
}

TEST_F(PolicyTest, ForceMarkerWithAccessibilityGrantedIsClearedAndScreenRecordingFollowsTheLedger) {
    settle();
    force();
    use({{"trusted", true}});
    EXPECT_TRUE(waitForAccessibility(frontmost));
    EXPECT_FALSE(pathExists(forcePermissionPromptPath()));
    EXPECT_EQ(readWholeFile(bundle.inRuntime("trusted_sign_authority.txt")), "TockWise Time Tracker");
    EXPECT_FALSE(waitForScreenRecording(frontmost));
    EXPECT_EQ(desktop->accessibilityPrompts, 0);
    EXPECT_EQ(desktop->screenRecordingPrompts, 0) << "the marker is gone, the ledger says asked";
}

TEST_F(PolicyTest, ForceMarkerWithNothingWorkingPromptsForBothAndStays) {
    settle();
    force();
    use(Json::object());
    settle();
    EXPECT_EQ(desktop->accessibilityPrompts, 1);
    EXPECT_EQ(desktop->screenRecordingPrompts, 1);
    EXPECT_TRUE(pathExists(forcePermissionPromptPath()));
}

TEST_F(PolicyTest, WorkingScreenRecordingIsNeitherPromptedNorRecorded) {
    use({{"apps", Json::array()}, {"windows", {kCapturableWindow}}});
    EXPECT_FALSE(waitForAccessibility(frontmost));
    EXPECT_TRUE(waitForScreenRecording(frontmost));
    EXPECT_EQ(desktop->accessibilityPrompts, 1);
    EXPECT_EQ(desktop->screenRecordingPrompts, 0);
    EXPECT_TRUE(ledger().contains("accessibility"));
    EXPECT_FALSE(ledger().contains("screen_recording"));
}

TEST_F(PolicyTest, WorkingAccessibilityRewritesTheAuthorityAtEveryStart) {
    use({{"apps", {kReadableApp}}, {"preflight", true}});
    bundle.toolPrints("CDHash=1\nSignature=adhoc\n");
    EXPECT_TRUE(waitForAccessibility(frontmost));
    EXPECT_EQ(readWholeFile(bundle.inRuntime("trusted_sign_authority.txt")), "adhoc");
    bundle.toolDescribes("TockWise Time Tracker", "2");
    EXPECT_TRUE(waitForAccessibility(frontmost));
    EXPECT_EQ(readWholeFile(bundle.inRuntime("trusted_sign_authority.txt")), "TockWise Time Tracker");
    EXPECT_EQ(desktop->accessibilityPrompts, 0);
    EXPECT_FALSE(pathExists(permissionAttemptsPath()));
}

TEST_F(PolicyTest, UnwritableLedgerPromptsAgainNextStart) {
    // The ledger path is taken by a folder, so no attempt can be recorded.
    createFolderWithParents(permissionAttemptsPath());
    settle();
    use(Json::object());
    settle();
    EXPECT_EQ(desktop->accessibilityPrompts, 1);
    EXPECT_EQ(desktop->screenRecordingPrompts, 1);
}

} // namespace
