#include "core/data_locations.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A bundle at <root>/<relative>/TockwiseCapture.app with the given Info.json.
class BundleFixture : public ::testing::Test {
protected:
    void placeBundle(const std::string& relative, const std::string& info) {
        std::string contents = relative + "/TockwiseCapture.app/Contents";
        temp.write(contents + "/Info.json", info);
        temp.write(contents + "/MacOS/tockwise-capture", "", 0755);
        overrideExecutablePathForTesting(temp / (contents + "/MacOS/tockwise-capture"));
    }
    void TearDown() override { overrideExecutablePathForTesting(std::nullopt); }

    TempFolder temp;
    ScopedEnv home{"HOME", "/home/nobody"};
    std::optional<ScopedEnv> xdg;
};

TEST_F(BundleFixture, ProjectRootIsTheFolderHoldingTheBundleWhenItHasAMarker) {
    for (const char* marker : {"config", "data", "runtime"}) {
        TempFolder t;
        std::string contents = "X/TockwiseCapture.app/Contents";
        t.write(contents + "/Info.json", "{}");
        t.write(std::string("X/") + marker, "a file counts too");
        overrideExecutablePathForTesting(t / (contents + "/MacOS/tockwise-capture"));
        EXPECT_EQ(projectRootFromExecutable(), t / "X") << marker;
    }
}

TEST_F(BundleFixture, ProjectRootFallsBackToTheGrandparentUntested) {
    placeBundle("a/b/X", "{}");
    EXPECT_EQ(projectRootFromExecutable(), temp / "a");
}

TEST_F(BundleFixture, ProjectLayoutKeepsHelperStateInTheDataFolder) {
    placeBundle("repo/build/bundle", R"({"TOCKWISEManagedRoot": false})");
    xdg.emplace("XDG_DATA_HOME", (temp / "xdg").c_str());
    EXPECT_FALSE(bundleIsManaged());
    EXPECT_EQ(projectRootFromExecutable(), temp / "repo");
    EXPECT_EQ(runtimeDataDir(), temp / "repo/runtime/state");
    EXPECT_EQ(localHelperStateRoot(), temp / "xdg/TockWise/HelperState");
    EXPECT_EQ(localFrontmostPath(), temp / "xdg/TockWise/HelperState/frontmost.json");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "xdg/TockWise/HelperState"));
    EXPECT_EQ(windowUrlPath(), temp / "xdg/TockWise/HelperState/window_url.txt");
}

TEST_F(BundleFixture, ManagedLayoutPutsEverythingInOneFolder) {
    placeBundle("opt", R"({"TOCKWISEManagedRoot": true})");
    xdg.emplace("XDG_DATA_HOME", (temp / "xdg").c_str());
    EXPECT_TRUE(bundleIsManaged());
    EXPECT_EQ(projectRootFromExecutable(), temp / "xdg/TockWise/Capture");
    EXPECT_EQ(runtimeDataDir(), temp / "xdg/TockWise/Capture/runtime/state");
    EXPECT_EQ(localHelperStateRoot(), runtimeDataDir());
}

TEST_F(BundleFixture, ManagedLayoutWithoutDataFolderHasNoRoot) {
    placeBundle("opt", R"({"TOCKWISEManagedRoot": "YES"})");
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(supportFolder(), "");
    EXPECT_EQ(projectRootFromExecutable(), std::nullopt);
    EXPECT_EQ(runtimeDataDir(), "");
    EXPECT_EQ(localHelperStateRoot(), "");
}

TEST_F(BundleFixture, HelperStateFallsBackToTheProjectRoot) {
    placeBundle("repo/build/bundle", "{}");
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(localHelperStateRoot(), temp / "repo/runtime/state");
}

TEST_F(BundleFixture, SupportFolderFollowsXdgThenHome) {
    {
        ScopedEnv x("XDG_DATA_HOME", "/data/x");
        EXPECT_EQ(supportFolder(), "/data/x");
    }
    ScopedEnv x("XDG_DATA_HOME", "");
    EXPECT_EQ(supportFolder(), "/home/nobody/.local/share");
}

TEST_F(BundleFixture, ManagedFlagReadings) {
    struct Case {
        const char* info;
        bool managed;
    } cases[] = {
        {R"({"TOCKWISEManagedRoot": true})", true},
        {R"({"TOCKWISEManagedRoot": 1})", true},
        {R"({"TOCKWISEManagedRoot": 0})", false},
        {R"({"TOCKWISEManagedRoot": "YES"})", true},
        {R"({"TOCKWISEManagedRoot": "true"})", true},
        {R"({"TOCKWISEManagedRoot": "  7"})", true},
        {R"({"TOCKWISEManagedRoot": "no"})", false},
        {R"({"TOCKWISEManagedRoot": "0"})", false},
        {R"({"TOCKWISEManagedRoot": [true]})", false},
        {R"({"TOCKWISEManagedRoot": {"a": 1}})", false},
        {R"({})", false},
        {"not json at all", false},
        {R"([true])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        placeBundle("b", c.info);
        EXPECT_EQ(bundleIsManaged(), c.managed) << c.info;
    }
}

TEST_F(BundleFixture, UnreadableInfoFileMeansProjectLayout) {
    placeBundle("repo/build/bundle", "{}");
    std::filesystem::remove(temp / "repo/build/bundle/TockwiseCapture.app/Contents/Info.json");
    std::filesystem::create_directory(temp / "repo/build/bundle/TockwiseCapture.app/Contents/Info.json");
    EXPECT_FALSE(bundleIsManaged());
    EXPECT_EQ(projectRootFromExecutable(), temp / "repo");
}

TEST_F(BundleFixture, NoExecutablePathMeansNoProjectRoot) {
    overrideExecutablePathForTesting("");
    EXPECT_EQ(projectRootFromExecutable(), std::nullopt);
}

TEST_F(BundleFixture, WindowUrlMustBeALoopbackAddress) {
    placeBundle("repo/build/bundle", "{}");
    xdg.emplace("XDG_DATA_HOME", (temp / "xdg").c_str());
    struct Case {
        std::string content;
        std::optional<std::string> url;
    } cases[] = {
        {"  http://127.0.0.1:8769/app\n", "http://127.0.0.1:8769/app"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        {"http://127.0.0.1:9/search?q=100%", "http://127.0.0.1:9/search?q=100%"},
        {"http://127.0.0.1:8769@other.host/", std::nullopt},
        {"http://127.0.0.1:1@localhost:8769/", std::nullopt},
        {"http://127.0.0.1:notaport/", std::nullopt},
        {"http://localhost:8769/", std::nullopt},
        {"https://127.0.0.1:8769/", std::nullopt},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {"http://127.0.0.1:8769/\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        temp.write("xdg/TockWise/HelperState/window_url.txt", c.content);
        EXPECT_EQ(readWindowUrl(), c.url) << c.content;
    }
    std::filesystem::remove_all(temp / "xdg/TockWise/HelperState");
    EXPECT_EQ(readWindowUrl(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "xdg/TockWise/HelperState")) << "recreated by the read";
}

TEST_F(BundleFixture, BundledProgramRootNeedsAnExecutableBackend) {
    placeBundle("b", "{}");
    EXPECT_EQ(bundledProgramRoot(), "");
    std::string backend = "b/TockwiseCapture.app/Contents/Resources/tockwise-backend/tockwise-backend";
    temp.write(backend, "#!/bin/sh\n", 0644);
    EXPECT_EQ(bundledProgramRoot(), "");
    temp.write(backend, "#!/bin/sh\n", 0755);
    EXPECT_EQ(bundledProgramRoot(), temp / "b/TockwiseCapture.app/Contents/Resources/tockwise-backend");
}

} // namespace
