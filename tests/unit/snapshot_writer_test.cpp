#include "capture/snapshot_writer.h"
#include "core/json_file_writer.h"
#include "support/memory_desktop.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

const char* const kBaseKeys[] = {"app", "title", "title_source", "bundle_id", "pid", "window_id",
                                 "sequence", "helper_pid", "ts", "monotonic_ts", "captured_at",
                                 "context_changed_at", "source", "ax_trusted",
                                 "screen_recording_granted", "permission_phase"};

class SnapshotTest : public ::testing::Test {
protected:
    void use(const Json& description) {
        desktop = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop.get());
    }
    void TearDown() override { setDesktopInspection(nullptr); }

    Json snapshot() {
        writeFrontmostSnapshot(path);
        auto text = readWholeFile(path);
        return text ? Json::parse(*text) : Json();
    }

    std::unique_ptr<MemoryDesktop> desktop;
    TempFolder temp;
    std::string path = temp / "frontmost.json";
};

TEST_F(SnapshotTest, HoldsTheSixteenBaseKeysInOrder) {
    use({{"frontmost", 4242}, {"apps", {{{"pid", 4242}, {"name", "Mail"}, {"bundle_id", "org.example.Mail"}}}}});
    Json s = snapshot();
    std::vector<std::string> keys;
    for (const auto& [key, value] : s.items())
        keys.push_back(key);
    ASSERT_GE(keys.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(keys[i], kBaseKeys[i]);
    EXPECT_EQ(s["app"], "Mail");
    EXPECT_EQ(s["bundle_id"], "org.example.Mail");
    EXPECT_EQ(s["pid"], 4242);
    EXPECT_EQ(s["helper_pid"], getpid());
    EXPECT_EQ(s["source"], "tockwise_native_helper");
    EXPECT_EQ(s["permission_phase"], "running");
    EXPECT_TRUE(s["pid"].is_number_integer());
    EXPECT_TRUE(s["window_id"].is_number_integer());
    EXPECT_TRUE(s["ax_trusted"].is_boolean());
    EXPECT_LE(s["ts"].get<double>(), s["captured_at"].get<double>());
}

TEST_F(SnapshotTest, AppNameFallsBackToBundleIdThenUnknown) {
    struct Case {
        Json app;
        const char* name;
        const char* bundle;
    } cases[] = {
        {{{"pid", 7}, {"name", ""}, {"bundle_id", "org.x"}}, "", "org.x"},
        {{{"pid", 7}, {"bundle_id", "org.x"}}, "org.x", "org.x"},
        {{{"pid", 7}}, "unknown", ""},
    };
    for (const auto& c : cases) {
        use({{"frontmost", 7}, {"apps", {c.app}}});
        Json s = snapshot();
        EXPECT_EQ(s["app"], c.name) << c.app.dump();
        EXPECT_EQ(s["bundle_id"], c.bundle) << c.app.dump();
    }
}

TEST_F(SnapshotTest, NoFrontmostApplication) {
    use(Json::object());
    Json s = snapshot();
    EXPECT_EQ(s["app"], "unknown");
    EXPECT_EQ(s["bundle_id"], "");
    EXPECT_EQ(s["pid"], 0);
    EXPECT_EQ(s["window_id"], 0);
    EXPECT_EQ(s["title"], "");
    EXPECT_FALSE(s.contains("visible_excerpt"));
}

TEST_F(SnapshotTest, IdleKeysOnlyWhereTheSessionTellsThem) {
    use(Json::object());
    Json s = snapshot();
    EXPECT_FALSE(s.contains("user_idle_seconds"));
    EXPECT_FALSE(s.contains("user_idle_source"));
    desktop->idle = UserIdle{0, "x11-screensaver"};
    s = snapshot();
    EXPECT_EQ(s["user_idle_seconds"], 0);
    EXPECT_EQ(s["user_idle_source"], "x11-screensaver");
    desktop->idle = UserIdle{125, "logind"};
    s = snapshot();
    EXPECT_EQ(s["user_idle_seconds"], 125);
    EXPECT_EQ(s["user_idle_source"], "logind");
}

TEST_F(SnapshotTest, SequenceCountsEveryCaptureSnapshot) {
    use(Json::object());
    uint64_t before = g_snapshot_sequence;
    EXPECT_EQ(snapshot()["sequence"], before + 1);
    writeJsonSnapshot(path, Json{{"permission_phase", "accessibility"}});
    writeFrontmostSnapshot(temp / "no-such-folder/frontmost.json");
    EXPECT_EQ(snapshot()["sequence"], before + 3);
}

TEST_F(SnapshotTest, FileIsOneCompactObjectWithNoTemporaryLeft) {
    use({{"frontmost", 1}, {"apps", {{{"pid", 1}, {"name", "Ed \"the\" editor ☃"}}}}});
    snapshot();
    auto text = readWholeFile(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->front(), '{');
    EXPECT_EQ(text->back(), '}');
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(text->find(": "), std::string::npos);
    EXPECT_NE(text->find("☃"), std::string::npos) << "UTF-8 is written as is";
    EXPECT_FALSE(pathExists(path + ".tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST_F(SnapshotTest, MissingFolderLeavesNoFile) {
    use(Json::object());
    std::string nowhere = temp / "gone/frontmost.json";
    writeFrontmostSnapshot(nowhere);
    EXPECT_FALSE(pathExists(nowhere));
    EXPECT_FALSE(pathExists(nowhere + ".tmp"));
}

TEST(JsonFileWriter, ReplacesTheFileWhole) {
    TempFolder temp;
    std::string path = temp / "ledger.json";
    writeJsonSnapshot(path, Json{{"a", 1}});
    writeJsonSnapshot(path, Json::array({1, 2}));
    EXPECT_EQ(readWholeFile(path), "[1,2]");
}

TEST(JsonFileWriter, InvalidUtf8IsReplacedNotDropped) {
    TempFolder temp;
    std::string path = temp / "f.json";
    writeJsonSnapshot(path, Json{{"title", std::string("bad \xff byte")}});
    auto text = readWholeFile(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(Json::accept(*text));
}

TEST(JsonFileWriter, AFailedRenameKeepsTheOldFile) {
    TempFolder temp;
    std::string path = temp / "frontmost.json";
    writeJsonSnapshot(path, Json{{"old", true}});
    // A folder in the way of the temporary name makes the write fail.
    std::filesystem::create_directory(path + ".tmp");
    writeJsonSnapshot(path, Json{{"new", true}});
    EXPECT_EQ(readWholeFile(path), R"({"old":true})");
}

TEST(JsonFileWriter, AFolderInPlaceOfTheFileIsReportedOnce) {
    TempFolder temp;
    const std::string blocked[] = {temp / "frontmost.json", temp / "ledger.json.tmp"};
    for (const auto& folder : blocked)
        std::filesystem::create_directory(folder);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        writeJsonSnapshot(temp / "frontmost.json", Json{{"n", i}});
        writeJsonSnapshot(temp / "ledger.json", Json{{"n", i}});
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "TockWise cannot write " + blocked[0] + ": a folder is in its place\n" +
                        "TockWise cannot write " + blocked[1] + ": a folder is in its place\n");
    EXPECT_TRUE(std::filesystem::is_directory(blocked[0])) << "the folder is left alone";
    EXPECT_FALSE(pathExists(temp / "ledger.json"));
    EXPECT_FALSE(pathExists(temp / "frontmost.json.tmp")) << "a failed write leaves no temporary file";
}

size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The writer holds the file it replaces until the new one is in place: what
// stands at the path or at its temporary name is never opened as a file,
// followed or left open.
TEST(JsonFileWriter, WhatStandsAtThePathIsReplacedUntouched) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& path, const std::string& outside);
    };
    const Case cases[] = {
        {"nothing", [](const std::string&, const std::string&) {}},
        {"an older snapshot", [](const std::string& path, const std::string&) { std::ofstream(path) << "{}"; }},
        {"a half-written file", [](const std::string& path, const std::string&) { std::ofstream(path) << "{\"a"; }},
        {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"a link to a file elsewhere",
         [](const std::string& path, const std::string& outside) { std::filesystem::create_symlink(outside, path); }},
    };
    const char* const suffixes[] = {"", ".tmp"};
    for (const auto& c : cases) {
        for (const char* suffix : suffixes) {
            SCOPED_TRACE(std::string(c.name) + " at frontmost.json" + suffix);
            TempFolder temp;
            const std::string path = temp / "frontmost.json";
            const std::string outside = temp / "elsewhere.txt";
            std::ofstream(outside) << "keep";
            const std::string planted = path + suffix;
            c.plant(planted, outside);
            const size_t before = openDescriptors();
            auto write = std::async(std::launch::async, [&] { writeJsonSnapshot(path, Json{{"new", true}}); });
            if (write.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                UniqueFd release(open(planted.c_str(), O_WRONLY | O_NONBLOCK)); // lets a writer stuck on the FIFO go
                write.wait();
                FAIL() << "the write waited on what stood at the path";
            }
            EXPECT_EQ(readWholeFile(path), R"({"new":true})");
            EXPECT_FALSE(std::filesystem::is_symlink(path));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
            EXPECT_EQ(readWholeFile(outside), "keep");
            EXPECT_EQ(openDescriptors(), before) << "no descriptor is left open";
        }
    }
}

// A shell and a helper may write the same snapshot at once: a reader finds
// one writer's whole file or the other's, never a mixture or a part.
TEST(JsonFileWriter, ConcurrentWritersNeverShowAPartialFile) {
    TempFolder temp;
    const std::string path = temp / "frontmost.json";
    const Json records[] = {Json{{"w", std::string(256 * 1024, 'a')}}, Json{{"w", std::string(192 * 1024, 'b')}}};
    const std::string texts[] = {records[0].dump(), records[1].dump()};
    writeJsonSnapshot(path, records[0]);
    std::atomic<int> writing{2};
    auto writer = [&](const Json& record) {
        for (int i = 0; i < 1000; ++i)
            writeJsonSnapshot(path, record);
        --writing;
    };
    std::thread first(writer, std::cref(records[0]));
    std::thread second(writer, std::cref(records[1]));
    int partial = 0;
    while (writing > 0) {
        auto text = readWholeFile(path);
        partial += text != texts[0] && text != texts[1];
    }
    first.join();
    second.join();
    EXPECT_EQ(partial, 0);
    EXPECT_FALSE(pathExists(path + ".tmp"));
}

TEST(JsonFileWriter, OtherFailuresStaySilent) {
    TempFolder temp;
    testing::internal::CaptureStderr();
    writeJsonSnapshot(temp / "gone/frontmost.json", Json::object());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JsonFileWriter, ReadOnlyFolderLeavesTheOldFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder temp;
    std::string path = temp / "frontmost.json";
    writeJsonSnapshot(path, Json{{"old", true}});
    chmod(temp.path().c_str(), 0555);
    writeJsonSnapshot(path, Json{{"new", true}});
    chmod(temp.path().c_str(), 0755);
    EXPECT_EQ(readWholeFile(path), R"({"old":true})");
}

} // namespace
