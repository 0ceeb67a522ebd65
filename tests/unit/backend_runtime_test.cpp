#include "backend/backend_identity.h"
#include "backend/runtime_backend.h"
#include "backend_test_bundle.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using RuntimeBackend = BackendBundleTest;

bool logHas(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

TEST_F(RuntimeBackend, PathLiesUnderTheProjectRoot) {
    EXPECT_EQ(runtimeBackendExecutable("/p"), "/p/runtime/backend/tockwise-backend/tockwise-backend");
}

TEST_F(RuntimeBackend, MissingCopyIsMadeFromTheBundle) {
    placeBundleBackend("program v1", "v1\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=v1 runtime=(missing) chosen=runtime")) << log;
    EXPECT_TRUE(logHas(log, "TockWise replacing stale runtime backend (bundled=v1 runtime=(missing))")) << log;
    EXPECT_EQ(read(runtimeFolder() + "/tockwise-backend"), "program v1");
    EXPECT_EQ(read(runtimeFolder() + "/lib/data.txt"), "payload of program v1");
    EXPECT_EQ(read(runtimeFolder() + "/build-id.txt"), "v1");  // no final line break
    EXPECT_EQ(modeOf(runtimeFolder() + "/tockwise-backend"), 0755u);
    EXPECT_FALSE(exists(runtimeFolder() + ".partial"));
}

TEST_F(RuntimeBackend, MatchingCopyIsKeptUntouched) {
    placeBundleBackend("program v1", "Build-7");
    placeCopy(runtimeFolder(), "old bytes", std::string("  build-7\n"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=Build-7 runtime=build-7 chosen=runtime")) << log;
    EXPECT_EQ(log.find("replacing"), std::string::npos) << log;
    EXPECT_EQ(read(runtimeFolder() + "/marker"), "kept");
}

TEST_F(RuntimeBackend, StaleCopyIsReplacedWholesale) {
    placeBundleBackend("program v2", "v2");
    placeCopy(runtimeFolder(), "program v1", std::string("v1"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise replacing stale runtime backend (bundled=v2 runtime=v1)")) << log;
    EXPECT_FALSE(exists(runtimeFolder() + "/marker"));
    EXPECT_EQ(read(runtimeFolder() + "/tockwise-backend"), "program v2");
    EXPECT_EQ(read(runtimeFolder() + "/build-id.txt"), "v2");
}

TEST_F(RuntimeBackend, DigestIdentityIsWrittenIntoTheCopy) {
    placeBundleBackend("abc", std::nullopt);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(runtimeFolder() + "/build-id.txt"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(RuntimeBackend, ExistingCopyIsUsedUnchangedWithoutABundle) {
    placeCopy(runtimeFolder(), "program v1", std::string("v1"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=(missing) runtime=v1 chosen=runtime")) << log;
    EXPECT_EQ(read(runtimeFolder() + "/marker"), "kept");
}

TEST_F(RuntimeBackend, FailsWhenNeitherCopyExists) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=(missing) runtime=(missing) chosen=runtime")) << log;
}

TEST_F(RuntimeBackend, BundleWithoutExecuteBitCountsAsMissing) {
    placeBundleBackend("program v1", "v1");
    chmod(bundleExe().c_str(), 0644);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=(missing) runtime=(missing) chosen=runtime")) << log;
    EXPECT_FALSE(exists(runtimeFolder()));
}

TEST_F(RuntimeBackend, UnreadableCopyHasUnknownIdentityAndIsReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    placeBundleBackend("program v1", "v1");
    placeCopy(runtimeFolder(), "program v0", std::nullopt, 0111);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logHas(log, "TockWise backend identity bundled=v1 runtime=(unknown) chosen=runtime")) << log;
    EXPECT_EQ(read(runtimeFolder() + "/tockwise-backend"), "program v1");
}

TEST_F(RuntimeBackend, FailedCopyLeavesNoRuntimeCopy) {
    placeBundleBackend("program v2", "v2");
    placeCopy(runtimeFolder(), "program v1", std::string("v1"));
    // The destination's parent cannot be a folder, so the copy has nowhere to go.
    std::filesystem::remove_all(temp / "repo/runtime/backend");
    temp.write("repo/runtime/backend", "a file in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensureRuntimeBackend(projectRoot()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to restore runtime backend: "), std::string::npos) << log;
    EXPECT_FALSE(isExecutableFile(runtimeBackendExecutable(projectRoot())));
}

TEST_F(RuntimeBackend, CopyHandsOutTheBundleIdentity) {
    placeBundleBackend("program v3", "v3");
    std::optional<std::string> identity;
    EXPECT_TRUE(copyBundledBackendToRuntime(projectRoot(), &identity));
    EXPECT_EQ(identity, "v3");
    std::optional<std::string> none;
    std::filesystem::remove_all(bundleFolder());
    EXPECT_FALSE(copyBundledBackendToRuntime(projectRoot(), &none));
    EXPECT_EQ(none, std::nullopt);
}

} // namespace
