#include "backend/backend_cache.h"
#include "backend/backend_identity.h"
#include "backend_test_bundle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class BackendCache : public BackendBundleTest {
protected:
    std::string entry(const std::string& name) const { return cacheRoot() + "/" + name + "/tockwise-backend"; }

    // Runs the cache step with both out-values, capturing standard error.
    bool ensure() {
        path.reset();
        identity.reset();
        testing::internal::CaptureStderr();
        bool ok = ensureLocalBackendCache(&path, &identity);
        log = testing::internal::GetCapturedStderr();
        return ok;
    }

    std::optional<std::string> path;
    std::optional<std::string> identity;
    std::string log;
};

TEST_F(BackendCache, RootFollowsTheDataFolderThenTheProjectRoot) {
    EXPECT_EQ(localBackendCacheRoot(), cacheRoot());
    {
        ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
        ScopedEnv noHome("HOME", nullptr);
        EXPECT_EQ(localBackendCacheRoot(), temp / "repo/runtime/backend-cache");
        // Managed without a data folder: no project root either.
        temp.write(std::string(kBundle) + "/Contents/Info.json", R"({"TOCKWISEManagedRoot": true})");
        EXPECT_EQ(localBackendCacheRoot(), "");
    }
}

TEST_F(BackendCache, EntryPathsStayInsideTheRoot) {
    EXPECT_EQ(localBackendExecutableForIdentity("v1"), entry("v1") + "/tockwise-backend");
    for (const char* unusable : {"", ".", "..", "../x", "a/b", "x\ny"})
        EXPECT_EQ(localBackendExecutableForIdentity(unusable), entry("unknown") + "/tockwise-backend") << unusable;
}

TEST_F(BackendCache, FirstLaunchFillsAnEntryNamedAfterTheBuildId) {
    placeBundleBackend("program v1", " Build-1\n");
    ASSERT_TRUE(ensure()) << log;
    EXPECT_EQ(path, entry("Build-1") + "/tockwise-backend");
    EXPECT_EQ(identity, "Build-1");
    EXPECT_EQ(modeOf(*path), 0755u);
    EXPECT_EQ(read(entry("Build-1") + "/build-id.txt"), "Build-1");
    EXPECT_EQ(read(entry("Build-1") + "/lib/data.txt"), "payload of program v1");
    EXPECT_EQ(log, "");
}

TEST_F(BackendCache, SecondLaunchCopiesNothing) {
    placeBundleBackend("program v1", "v1");
    ASSERT_TRUE(ensure());
    writeAt(entry("v1") + "/marker", "kept");
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("v1") + "/tockwise-backend");
    EXPECT_EQ(identity, "v1");
    EXPECT_EQ(read(entry("v1") + "/marker"), "kept");
}

TEST_F(BackendCache, EntryDifferingOnlyInCaseIsAccepted) {
    placeBundleBackend("program", "abc-DEF");
    placeCopy(entry("abc-def"), "cached program", std::string("ABC-def"));
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("abc-def") + "/tockwise-backend");
    EXPECT_EQ(identity, "ABC-def");
    EXPECT_EQ(read(entry("abc-def") + "/marker"), "kept");
}

TEST_F(BackendCache, NewBuildGetsANewEntryAndTheOldOneStays) {
    placeBundleBackend("program v1", "v1");
    placeCopy(entry("v1"), "program v1", std::string("v1"));
    writeAt(bundleFolder() + "/build-id.txt", "v2");
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("v2") + "/tockwise-backend");
    EXPECT_EQ(read(entry("v1") + "/marker"), "kept");
}

TEST_F(BackendCache, BundleWithoutBuildIdFillsAnEntryNamedAfterItsDigest) {
    placeBundleBackend("abc", std::nullopt);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry(kAbcDigest) + "/tockwise-backend");
    EXPECT_EQ(identity, kAbcDigest);
    EXPECT_EQ(read(entry(kAbcDigest) + "/build-id.txt"), kAbcDigest);
}

// Without a usable build id the digest is the wanted identity: an entry of
// another backend is never taken, the entry of the same program is.
TEST_F(BackendCache, BundleWithoutUsableBuildIdWantsItsDigest) {
    struct Case {
        std::optional<std::string> buildId;
        bool warned;
    } cases[] = {{std::nullopt, false}, {std::string(" \n"), false}, {std::string("release/2.0"), true},
                 {std::string("../../x"), true}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(cacheRoot());
        placeBundleBackend("abc", c.buildId);
        placeCopy(entry("old-backend"), "backend A", std::string("old-backend"));
        placeCopy(entry("no-build-id"), "backend B", std::nullopt);
        ASSERT_TRUE(ensure()) << log;
        EXPECT_EQ(path, entry(kAbcDigest) + "/tockwise-backend") << c.buildId.value_or("(none)");
        EXPECT_EQ(identity, kAbcDigest);
        EXPECT_EQ(read(*path), "abc");
        EXPECT_EQ(log.find("TockWise ignoring unusable backend build id in ") != std::string::npos, c.warned) << log;

        // The next launch of the same bundle copies nothing.
        writeAt(entry(kAbcDigest) + "/marker", "kept");
        ASSERT_TRUE(ensure());
        EXPECT_EQ(path, entry(kAbcDigest) + "/tockwise-backend");
        EXPECT_EQ(read(entry(kAbcDigest) + "/marker"), "kept");
    }
}

TEST_F(BackendCache, EntryOfTheSameProgramUnderAnotherNameIsAccepted) {
    placeBundleBackend("abc", std::nullopt);
    placeCopy(entry("copied-by-hand"), "abc", std::nullopt);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("copied-by-hand") + "/tockwise-backend");
    EXPECT_EQ(identity, kAbcDigest);
}

TEST_F(BackendCache, SkipsNamesWithoutAnExecutable) {
    placeBundleBackend("program v1", "v1");
    temp.write("xdg/TockWise/BackendCache/plain-file", "not a folder");
    temp.write("xdg/TockWise/BackendCache/empty-entry/tockwise-backend/readme", "no program");
    placeCopy(entry("not-executable"), "program", std::string("v1"), 0644);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("v1") + "/tockwise-backend");
}

TEST_F(BackendCache, BrokenEntryUnderTheWantedNameIsReplaced) {
    placeBundleBackend("program v1", "v1");
    placeCopy(entry("v1"), "half a program", std::nullopt, 0644);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(path, entry("v1") + "/tockwise-backend");
    EXPECT_FALSE(exists(entry("v1") + "/marker"));
    EXPECT_EQ(read(*path), "program v1");
}

TEST_F(BackendCache, UnusableBuildIdNeverNamesAPathOutsideTheRoot) {
    for (const char* buildId : {"../../escaped", "..", ".", "sub/dir", "back\\slash", "bell\x07"}) {
        std::filesystem::remove_all(cacheRoot());
        placeBundleBackend("abc", std::string(buildId));
        ASSERT_TRUE(ensure()) << buildId;
        EXPECT_EQ(path, entry(kAbcDigest) + "/tockwise-backend") << buildId;
        EXPECT_EQ(identity, kAbcDigest) << buildId;
        EXPECT_NE(log.find("TockWise ignoring unusable backend build id in "), std::string::npos) << buildId;
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(temp / "xdg/TockWise"))
            names.push_back(item.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"BackendCache"}) << buildId;
        EXPECT_FALSE(exists(temp / "xdg/escaped")) << buildId;
        EXPECT_FALSE(exists(temp / "escaped")) << buildId;
    }
}

TEST_F(BackendCache, KeepsLinksAsLinksAndPermissionsAsTheyWere) {
    placeBundleBackend("program v1", "v1");
    std::filesystem::create_symlink("lib/data.txt", bundleFolder() + "/data-link");
    writeAt(bundleFolder() + "/bin/helper", "#!/bin/sh\n", 0750);
    mode_t old = umask(077);
    bool ok = ensure();
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::filesystem::is_symlink(entry("v1") + "/data-link"));
    EXPECT_EQ(std::filesystem::read_symlink(entry("v1") + "/data-link"), "lib/data.txt");
    EXPECT_EQ(modeOf(entry("v1") + "/bin/helper"), 0750u);
    EXPECT_EQ(modeOf(entry("v1") + "/lib/data.txt"), 0644u);
}

TEST_F(BackendCache, NoBundleLeavesTheOutValuesAlone) {
    path = "untouched";
    identity = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensureLocalBackendCache(&path, &identity));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(identity, "untouched");
}

TEST_F(BackendCache, EmptyRootFailsTheStep) {
    placeBundleBackend("program v1", "v1");
    temp.write(std::string(kBundle) + "/Contents/Info.json", R"({"TOCKWISEManagedRoot": true})");
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_FALSE(ensure());
    EXPECT_EQ(path, std::nullopt);
    EXPECT_FALSE(exists("v1"));
}

TEST_F(BackendCache, BothCopiesFailingReportTwiceAndKeepTheIdentity) {
    placeBundleBackend("program v1", "v1");
    temp.write("xdg/TockWise/BackendCache", "a file where the root should be");
    EXPECT_FALSE(ensure());
    EXPECT_EQ(path, std::nullopt);
    EXPECT_EQ(identity, "v1");
    size_t first = log.find("TockWise failed to copy bundled backend: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("TockWise failed to copy bundled backend: ", first + 1), std::string::npos) << log;
}

TEST_F(BackendCache, MaterializingReadsTheWholeFile) {
    temp.write("big", std::string(200000, 'x'));
    EXPECT_TRUE(materializeFileByReading(temp / "big"));
    EXPECT_FALSE(materializeFileByReading(temp / "missing"));
    EXPECT_FALSE(materializeFileByReading(""));
}

} // namespace
