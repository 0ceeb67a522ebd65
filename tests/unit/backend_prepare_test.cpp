#include "backend/prepare_backend.h"
#include "backend/runtime_backend.h"
#include "backend_test_bundle.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using PrepareBackend = BackendBundleTest;

// Runs the job and checks that it raised its signal exactly once.
PreparedBackend prepare(const std::string& projectRoot) {
    std::counting_semaphore<> signal(0);
    PreparedBackend record;
    testing::internal::CaptureStderr();
    prepareBackend(projectRoot, signal, record);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(signal.try_acquire());
    EXPECT_FALSE(signal.try_acquire());
    return record;
}

TEST_F(PrepareBackend, PrefersTheCacheEntry) {
    placeBundleBackend("program v1", "v1");
    PreparedBackend record = prepare(projectRoot());
    EXPECT_TRUE(record.ready);
    EXPECT_EQ(record.executablePath, cacheRoot() + "/v1/tockwise-backend/tockwise-backend");
    EXPECT_EQ(record.identity, "v1");
    EXPECT_FALSE(exists(runtimeFolder()));  // the runtime copy is not touched while the cache works
}

TEST_F(PrepareBackend, FallsBackToTheRuntimeCopy) {
    placeBundleBackend("program v1", "v1");
    temp.write("xdg/TockWise/BackendCache", "a file where the cache should be");
    PreparedBackend record = prepare(projectRoot());
    EXPECT_TRUE(record.ready);
    EXPECT_EQ(record.executablePath, runtimeBackendExecutable(projectRoot()));
    EXPECT_EQ(record.identity, "v1");
}

TEST_F(PrepareBackend, UsesAnExistingRuntimeCopyWhenTheBundleIsGone) {
    placeCopy(runtimeFolder(), "program v0", std::string("v0"));
    PreparedBackend record = prepare(projectRoot());
    EXPECT_TRUE(record.ready);
    EXPECT_EQ(record.executablePath, runtimeBackendExecutable(projectRoot()));
    EXPECT_EQ(record.identity, "v0");
}

TEST_F(PrepareBackend, FailureKeepsTheBundleIdentityAndNoPath) {
    placeBundleBackend("program v1", "v1");
    temp.write("xdg/TockWise/BackendCache", "in the way");
    temp.write("repo/runtime/backend", "in the way too");
    PreparedBackend record = prepare(projectRoot());
    EXPECT_FALSE(record.ready);
    EXPECT_EQ(record.executablePath, std::nullopt);
    EXPECT_EQ(record.identity, "v1");
}

TEST_F(PrepareBackend, NothingAtAllGivesAnEmptyRecord) {
    PreparedBackend record = prepare(projectRoot());
    EXPECT_FALSE(record.ready);
    EXPECT_EQ(record.executablePath, std::nullopt);
    EXPECT_EQ(record.identity, std::nullopt);
}

TEST_F(PrepareBackend, RunsOnItsOwnThreadAndSignalsWhenDone) {
    placeBundleBackend("program v1", "v1");
    testing::internal::CaptureStderr();
    auto preparation = startBackendPreparation(projectRoot());
    bool done = preparation->done.try_acquire_for(std::chrono::seconds(10));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_TRUE(preparation->record.ready);
    EXPECT_EQ(preparation->record.identity, "v1");
}

} // namespace
