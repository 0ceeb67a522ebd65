// A bundle at <temp>/repo/build/bundle/TockwiseCapture.app for the backend
// tests: its backend folder holds a small executable, a data file and, when
// asked, a build-id.txt. The project root is <temp>/repo and the data folder
// <temp>/xdg, so the cache root is <temp>/xdg/TockWise/BackendCache.
#pragma once

#include "core/data_locations.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

class BackendBundleTest : public ::testing::Test {
protected:
    static constexpr const char* kBundle = "repo/build/bundle/TockwiseCapture.app";

    void SetUp() override {
        temp.write(std::string(kBundle) + "/Contents/Info.json", "{}");
        temp.write(std::string(kBundle) + "/Contents/MacOS/tockwise-capture", "", 0755);
        overrideExecutablePathForTesting(temp / (std::string(kBundle) + "/Contents/MacOS/tockwise-capture"));
    }
    void TearDown() override { overrideExecutablePathForTesting(std::nullopt); }

    std::string bundleFolder() const { return temp / (std::string(kBundle) + "/Contents/Resources/tockwise-backend"); }
    std::string bundleExe() const { return bundleFolder() + "/tockwise-backend"; }
    std::string projectRoot() const { return temp / "repo"; }
    std::string cacheRoot() const { return temp / "xdg/TockWise/BackendCache"; }
    std::string runtimeFolder() const { return temp / "repo/runtime/backend/tockwise-backend"; }

    // The bundle's backend folder; `buildId` nullopt leaves out build-id.txt.
    void placeBundleBackend(const std::string& program, const std::optional<std::string>& buildId) {
        std::string base = std::string(kBundle) + "/Contents/Resources/tockwise-backend/";
        temp.write(base + "tockwise-backend", program, 0755);
        temp.write(base + "lib/data.txt", "payload of " + program);
        if (buildId)
            temp.write(base + "build-id.txt", *buildId);
    }

    // Writes a file at an absolute path inside the temporary folder.
    void writeAt(const std::string& path, const std::string& content, unsigned mode = 0644) const {
        temp.write(path.substr(temp.path().size() + 1), content, mode);
    }

    // A cache entry or runtime copy written by hand, with a marker that a
    // replacement would remove.
    void placeCopy(const std::string& folder, const std::string& program, const std::optional<std::string>& buildId,
                   unsigned mode = 0755) {
        writeAt(folder + "/tockwise-backend", program, mode);
        writeAt(folder + "/marker", "kept");
        if (buildId)
            writeAt(folder + "/build-id.txt", *buildId);
    }

    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    static std::string read(const std::string& path) { return readWholeFile(path).value_or("<missing>"); }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", (temp / "xdg").c_str()};
    ScopedEnv home{"HOME", "/home/nobody"};
};
