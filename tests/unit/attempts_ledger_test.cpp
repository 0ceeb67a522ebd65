#include "permissions/attempts_ledger.h"
#include "support/signing_bundle.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override { bundle.toolDescribes("TockWise Time Tracker", "ab12"); }

    void writeLedger(const std::string& text) { writeFileAtomically(permissionAttemptsPath(), text); }
    void writeLedger(const Json& ledger) { writeLedger(ledger.dump()); }
    Json ledgerOnDisk() {
        auto text = readWholeFile(permissionAttemptsPath());
        return text ? Json::parse(*text, nullptr, false) : Json();
    }

    SigningBundle bundle;
};

TEST_F(LedgerTest, LivesInTheRuntimeDataFolder) {
    EXPECT_EQ(permissionAttemptsPath(), bundle.inRuntime("permission-attempts.json"));
    EXPECT_EQ(forcePermissionPromptPath(), bundle.inRuntime("force_permission_prompt"));
}

TEST_F(LedgerTest, RecordedAttemptHoldsTheCurrentIdentity) {
    rmdir(bundle.runtime().c_str());
    rememberPermissionPromptAttempt("accessibility");
    auto text = readWholeFile(permissionAttemptsPath());
    ASSERT_TRUE(text) << "the runtime data folder is created when missing";
    EXPECT_NE(text->back(), '\n');
    EXPECT_EQ(*text, Json::parse(*text).dump()) << "compact JSON";
    Json entry = Json::parse(*text)["accessibility"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"requested", "requested_at", "signing_authority", "code_fingerprint"}));
    EXPECT_EQ(entry["requested"], true);
    EXPECT_TRUE(entry["requested_at"].is_number());
    EXPECT_EQ(entry["signing_authority"], "TockWise Time Tracker");
    EXPECT_EQ(entry["code_fingerprint"], "ab12");
    EXPECT_FALSE(pathExists(permissionAttemptsPath() + ".tmp"));
}

TEST_F(LedgerTest, RecordingReplacesOneEntryWholeAndKeepsEverythingElse) {
    writeLedger(Json{{"note", {{"kept", 1}}},
                     {"screen_recording", {{"requested", true}, {"code_fingerprint", "old"}}},
                     {"accessibility", {{"requested", false}, {"extra", "dropped"}}}});
    rememberPermissionPromptAttempt("accessibility");
    Json ledger = ledgerOnDisk();
    EXPECT_EQ(ledger["note"], Json({{"kept", 1}}));
    EXPECT_EQ(ledger["screen_recording"]["code_fingerprint"], "old");
    EXPECT_FALSE(ledger["accessibility"].contains("extra"));
    EXPECT_EQ(ledger["accessibility"]["code_fingerprint"], "ab12");
}

TEST_F(LedgerTest, UnusableLedgersReadAsEmptyAndAreReplacedByTheNextAttempt) {
    struct Case {
        const char* what;
        std::string text;
    };
    std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::string huge = "{\"accessibility\":{\"requested\":true,\"code_fingerprint\":\"ab12\"},\"pad\":\"" +
                       std::string(2 << 20, 'x') + "\"}";
    const Case cases[] = {
        {"not JSON", "{\"accessibility\": {\"requested\": tru"},
        {"an array", R"([{"accessibility": {"requested": true}}])"},
        {"a number", "42"},
        {"a string", R"("accessibility")"},
        {"empty file", ""},
        {"invalid UTF-8", "{\"accessibility\":\"\xff\xfe\"}"},
        {"nested far too deep", deep},
        {"far too large", huge},
    };
    for (const auto& c : cases) {
        writeLedger(c.text);
        EXPECT_EQ(readPermissionAttempts(), Json::object()) << c.what;
        EXPECT_FALSE(permissionPromptWasAttempted("accessibility")) << c.what;
        rememberPermissionPromptAttempt("screen_recording");
        Json ledger = ledgerOnDisk();
        ASSERT_TRUE(ledger.is_object()) << c.what;
        EXPECT_EQ(ledger.size(), 1u) << c.what;
        EXPECT_EQ(ledger["screen_recording"]["requested"], true) << c.what;
    }
}

TEST_F(LedgerTest, MissingLedgerReadsAsEmpty) {
    EXPECT_EQ(readPermissionAttempts(), Json::object());
    EXPECT_FALSE(permissionPromptWasAttempted("accessibility"));
}

TEST_F(LedgerTest, RequestedReadingRule) {
    struct Case {
        Json requested;
        bool counts;
    };
    const Case cases[] = {{true, true},  {false, false}, {1, true},     {-2.5, true},  {0, false},
                          {0.0, false},  {nullptr, false}, {"yes", false}, {Json::array({true}), false}};
    for (const auto& c : cases)
        EXPECT_EQ(attemptCountsAsRequested(Json{{"requested", c.requested}}), c.counts) << c.requested.dump();
    EXPECT_FALSE(attemptCountsAsRequested(Json::object())) << "absent";
}

TEST_F(LedgerTest, TextReadingRule) {
    Json entry = {{"s", "ab12"}, {"i", 1234}, {"f", 1.5}, {"b", true}, {"n", nullptr}, {"o", Json::object()}};
    EXPECT_EQ(attemptText(entry, "s"), "ab12");
    EXPECT_EQ(attemptText(entry, "i"), "1234");
    EXPECT_EQ(attemptText(entry, "f"), "1.5");
    EXPECT_EQ(attemptText(entry, "b"), "");
    EXPECT_EQ(attemptText(entry, "n"), "");
    EXPECT_EQ(attemptText(entry, "o"), "");
    EXPECT_EQ(attemptText(entry, "absent"), "");
}

struct MatchCase {
    const char* what;
    Json entry;
    std::string toolText; // what the signature tool says now
    bool matches;
    int toolRuns;         // the authority is asked only when fingerprints cannot decide
};

TEST_F(LedgerTest, IdentityMatchFingerprintFirstAuthoritySecond) {
    const std::string signedAb12 = "CDHash=ab12\nAuthority=TockWise Time Tracker\n";
    const std::string adhocAb12 = "CDHash=ab12\nSignature=adhoc\n";
    const std::string noFingerprint = "Authority=TockWise Time Tracker\n";
    const MatchCase cases[] = {
        {"same fingerprint", {{"requested", true}, {"code_fingerprint", "ab12"}, {"signing_authority", "Other"}},
         signedAb12, true, 1},
        {"other fingerprint, same authority",
         {{"requested", true}, {"code_fingerprint", "cd34"}, {"signing_authority", "TockWise Time Tracker"}},
         signedAb12, false, 1},
        {"fingerprints compare case-sensitively", {{"requested", true}, {"code_fingerprint", "AB12"}}, signedAb12,
         false, 1},
        {"numeric fingerprint reads as its text", {{"requested", true}, {"code_fingerprint", 1234}},
         "CDHash=1234\n", true, 1},
        {"stored fingerprint unknown, same authority",
         {{"requested", true}, {"code_fingerprint", "unknown"}, {"signing_authority", "TockWise Time Tracker"}},
         signedAb12, true, 2},
        {"stored fingerprint unknown, other authority",
         {{"requested", true}, {"code_fingerprint", "unknown"}, {"signing_authority", "Someone"}}, signedAb12,
         false, 2},
        {"current fingerprint unknown, same authority",
         {{"requested", true}, {"code_fingerprint", "ab12"}, {"signing_authority", "TockWise Time Tracker"}},
         noFingerprint, true, 2},
        {"adhoc equals adhoc", {{"requested", true}, {"signing_authority", "adhoc"}}, adhocAb12, true, 2},
        {"unknown equals unknown",
         {{"requested", true}, {"code_fingerprint", "unknown"}, {"signing_authority", "unknown"}}, "", true, 2},
        {"no authority and nothing comparable", {{"requested", true}, {"code_fingerprint", ""}}, signedAb12, false,
         2},
        {"empty authorities never match", {{"requested", true}, {"signing_authority", ""}}, "Authority=\n", false,
         2},
        {"requested 1 counts", {{"requested", 1}, {"code_fingerprint", "ab12"}}, signedAb12, true, 1},
        {"not requested: tool not asked", {{"requested", false}, {"code_fingerprint", "ab12"}}, signedAb12, false,
         0},
        {"requested null", {{"requested", nullptr}, {"code_fingerprint", "ab12"}}, signedAb12, false, 0},
        {"requested 0", {{"requested", 0}, {"code_fingerprint", "ab12"}}, signedAb12, false, 0},
        {"entry is a string", "requested", signedAb12, false, 0},
    };
    for (const auto& c : cases) {
        writeLedger(Json{{"accessibility", c.entry}});
        bundle.toolPrints(c.toolText);
        bundle.takeToolRuns();
        EXPECT_EQ(permissionPromptWasAttempted("accessibility"), c.matches) << c.what;
        EXPECT_EQ(bundle.takeToolRuns(), c.toolRuns) << c.what;
        EXPECT_FALSE(permissionPromptWasAttempted("screen_recording")) << c.what;
    }
}

TEST_F(LedgerTest, MissingToolMatchesAnEntryRecordedWithoutOne) {
    removeFile(bundle.tool());
    rememberPermissionPromptAttempt("accessibility");
    EXPECT_EQ(ledgerOnDisk()["accessibility"]["signing_authority"], "unknown");
    EXPECT_EQ(ledgerOnDisk()["accessibility"]["code_fingerprint"], "unknown");
    EXPECT_TRUE(permissionPromptWasAttempted("accessibility"));
}

TEST_F(LedgerTest, ForceMarkerCountsByExistenceOfAnyEntry) {
    EXPECT_FALSE(forcePermissionPromptPresent());
    writeFileAtomically(forcePermissionPromptPath(), "");
    EXPECT_TRUE(forcePermissionPromptPresent());
    clearForcePermissionPrompt();
    EXPECT_FALSE(forcePermissionPromptPresent());
    clearForcePermissionPrompt(); // a missing marker is fine

    ASSERT_EQ(mkdir(forcePermissionPromptPath().c_str(), 0755), 0);
    EXPECT_TRUE(forcePermissionPromptPresent()) << "a folder";
    clearForcePermissionPrompt();
    ASSERT_EQ(symlink("/nonexistent", forcePermissionPromptPath().c_str()), 0);
    EXPECT_TRUE(forcePermissionPromptPresent()) << "a dangling link";
    clearForcePermissionPrompt();
    EXPECT_FALSE(forcePermissionPromptPresent());
}

} // namespace
