#include "capture/snapshot_writer.h"
#include "core/json_file_writer.h"
#include "support/memory_desktop.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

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

// A folder not made yet, or a file where a folder should be: nothing lasts
// that a line could help with.
TEST(JsonFileWriter, OtherFailuresStaySilent) {
    TempFolder temp;
    std::ofstream(temp / "plain") << "a file";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        writeJsonSnapshot(temp / "gone/frontmost.json", Json::object());
        writeJsonSnapshot(temp / "plain/frontmost.json", Json::object());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Something that makes every write into a folder fail until it is undone.
struct Blockage {
    const char* reason;  // as the line says it
    // On the writing thread; false when this machine cannot set it up.
    bool (*prepare)(const std::string& folder);
    void (*block)(const std::string& folder);
    void (*unblock)(const std::string& folder);
};

struct BlockageRun {
    bool prepared = false;
    std::string said;
    std::vector<std::optional<std::string>> kept, written;
};

// Twice: a good write, three failing ones, two good ones again. Run on a
// thread of its own, since a blockage may change the thread's mounts or
// file-system identity.
BlockageRun runBlockage(const Blockage& blockage, const std::string& folder) {
    BlockageRun run;
    std::thread([&] {
        if (!blockage.prepare(folder))
            return;
        run.prepared = true;
        const std::string path = folder + "/frontmost.json";
        testing::internal::CaptureStderr();
        for (int round = 0; round < 2; ++round) {
            writeJsonSnapshot(path, Json{{"old", round}});
            blockage.block(folder);
            for (int i = 0; i < 3; ++i)
                writeJsonSnapshot(path, Json{{"new", i}});
            run.kept.push_back(readWholeFile(path));
            blockage.unblock(folder);
            for (int i = 0; i < 2; ++i)
                writeJsonSnapshot(path, Json{{"again", i}});
            run.written.push_back(readWholeFile(path));
        }
        run.said = testing::internal::GetCapturedStderr();
    }).join();
    return run;
}

void expectSaidOncePerSpell(const Blockage& blockage, const std::string& folder) {
    BlockageRun run = runBlockage(blockage, folder);
    if (!run.prepared)
        GTEST_SKIP() << "this machine cannot set up: " << blockage.reason;
    const std::string path = folder + "/frontmost.json";
    const std::string spell = "TockWise cannot write " + path + ": " + blockage.reason + "\n" + "TockWise writes " +
                              path + " again\n";
    EXPECT_EQ(run.said, spell + spell);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run.kept[round], R"({"old":)" + std::to_string(round) + "}") << "the old file stays";
        EXPECT_EQ(run.written[round], R"({"again":1})");
    }
    EXPECT_FALSE(pathExists(path + ".tmp"));
}

std::string freshFolder(const TempFolder& temp) {
    // Open to every user: the permission case writes as an unprivileged one.
    chmod(temp.path().c_str(), 0755);
    const std::string folder = temp / "state";
    std::filesystem::create_directory(folder);
    return folder;
}

// Root writes into any folder: the writing thread takes an unprivileged
// file-system identity of its own (the folder's owner) for the case.
bool writeAsTheFoldersOwner(const std::string& folder) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0)
        return true;
    if (chown(folder.c_str(), kNobody, kNobody) != 0)
        return false;
    setfsgid(kNobody);
    setfsuid(kNobody);
    return setfsuid(static_cast<uid_t>(-1)) == kNobody;
}

TEST(JsonFileWriter, ReadOnlyFolderLeavesTheOldFileAndSaysSoOnce) {
    TempFolder temp;
    const Blockage noPermission{
        "permission denied", writeAsTheFoldersOwner,
        [](const std::string& folder) { chmod(folder.c_str(), 0555); },
        [](const std::string& folder) { chmod(folder.c_str(), 0755); }};
    expectSaidOncePerSpell(noPermission, freshFolder(temp));
}

// A small file system of the thread's own, in a mount namespace no other
// thread or process sees.
bool mountSmallFileSystem(const std::string& folder) {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

void fillUp(const std::string& folder) {
    UniqueFd filler(open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const std::string block(4096, 'x');
    while (filler && write(filler.get(), block.data(), block.size()) > 0) {
    }
}

void remount(const std::string& folder, unsigned long flags) {
    mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | flags, nullptr);
}

TEST(JsonFileWriter, AFullDiskIsSaidOnceAndItsEndOnce) {
    TempFolder temp;
    const Blockage full{"the disk is full", mountSmallFileSystem, fillUp,
                        [](const std::string& folder) { removeFile(folder + "/filler"); }};
    expectSaidOncePerSpell(full, freshFolder(temp));
}

TEST(JsonFileWriter, AReadOnlyFileSystemIsSaidOnceAndItsEndOnce) {
    TempFolder temp;
    const Blockage readOnly{"the file system is read-only", mountSmallFileSystem,
                            [](const std::string& folder) { remount(folder, MS_RDONLY); },
                            [](const std::string& folder) { remount(folder, 0); }};
    expectSaidOncePerSpell(readOnly, freshFolder(temp));
}

} // namespace
