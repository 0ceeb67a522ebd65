// The one bounded reader every file of the shell goes through: only regular
// files, never waiting on what is at the path, never more than the limit.
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr size_t kLimit = 4096;

struct ReadCase {
    const char* name;
    std::function<std::string(const TempFolder&)> make; // the path to read
    std::optional<std::string> expected;
};

std::string fifoAt(const TempFolder& temp, const std::string& name) {
    std::string path = temp / name;
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string sparseFile(const TempFolder& temp, off_t size) {
    std::string path = temp / "sparse";
    temp.write("sparse", "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

const ReadCase kReadCases[] = {
    {"regular file", [](const TempFolder& t) { t.write("f", "content"); return t / "f"; }, "content"},
    {"empty file", [](const TempFolder& t) { t.write("f", ""); return t / "f"; }, ""},
    {"exactly the limit", [](const TempFolder& t) { t.write("f", std::string(kLimit, 'x')); return t / "f"; },
     std::string(kLimit, 'x')},
    {"one byte over the limit",
     [](const TempFolder& t) { t.write("f", std::string(kLimit + 1, 'x')); return t / "f"; }, std::nullopt},
    {"512 MB sparse file", [](const TempFolder& t) { return sparseFile(t, off_t{512} << 20); }, std::nullopt},
    {"FIFO without a writer", [](const TempFolder& t) { return fifoAt(t, "fifo"); }, std::nullopt},
    {"folder", [](const TempFolder& t) { std::filesystem::create_directory(t / "d"); return t / "d"; },
     std::nullopt},
    {"missing", [](const TempFolder& t) { return t / "missing"; }, std::nullopt},
    {"empty path", [](const TempFolder&) { return std::string(); }, std::nullopt},
    {"/dev/zero", [](const TempFolder&) { return std::string("/dev/zero"); }, std::nullopt},
    {"link to a regular file",
     [](const TempFolder& t) {
         t.write("target", "through the link");
         std::filesystem::create_symlink(t / "target", t / "link");
         return t / "link";
     },
     "through the link"},
    {"link to a FIFO",
     [](const TempFolder& t) {
         std::filesystem::create_symlink(fifoAt(t, "fifo"), t / "link");
         return t / "link";
     },
     std::nullopt},
    {"dangling link",
     [](const TempFolder& t) {
         std::filesystem::create_symlink(t / "nothing", t / "link");
         return t / "link";
     },
     std::nullopt},
};

TEST(BoundedFileReader, ReadsOnlyRegularFilesWithinTheLimit) {
    for (const auto& c : kReadCases) {
        TempFolder temp;
        std::string path = c.make(temp);
        EXPECT_EQ(readWholeFile(path, kLimit), c.expected) << c.name;
        EXPECT_EQ(static_cast<bool>(openRegularFileForReading(path, kLimit)), c.expected.has_value()) << c.name;
    }
}

TEST(BoundedFileReader, FilesThatReportNoSizeAreStillBounded) {
    // /proc reports a size of 0, so only the bytes read can be counted.
    auto comm = readWholeFile("/proc/self/comm", 64);
    ASSERT_TRUE(comm);
    EXPECT_FALSE(comm->empty());
    EXPECT_EQ(readWholeFile("/proc/self/comm", 1), std::nullopt);
}

TEST(BoundedFileReader, DefaultLimitFitsSmallStateFiles) {
    TempFolder temp;
    temp.write("small", std::string(kSmallFileLimit, 'a'));
    temp.write("big", std::string(kSmallFileLimit + 1, 'a'));
    EXPECT_TRUE(readWholeFile(temp / "small"));
    EXPECT_FALSE(readWholeFile(temp / "big"));
    EXPECT_FALSE(readUtf8File(temp / "big"));
}

TEST(BoundedFileReader, Utf8ReaderRefusesWhatTheByteReaderRefuses) {
    TempFolder temp;
    temp.write("text", "héllo");
    temp.write("bytes", "\xff\xfe");
    EXPECT_EQ(readUtf8File(temp / "text"), "héllo");
    EXPECT_EQ(readUtf8File(temp / "bytes"), std::nullopt);
    EXPECT_EQ(readUtf8File(fifoAt(temp, "fifo")), std::nullopt);
}

std::vector<std::string> namesIn(const TempFolder& temp) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The atomic writer leaves the new file or the old one, and nothing beside it.
TEST(AtomicWrite, ReplacesWhatStandsThereAndLeavesNoScratchFile) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        void (*plant)(const TempFolder& temp);
        bool written;
        Names left;
    } cases[] = {
        {"nothing", [](const TempFolder&) {}, true, {"f"}},
        {"an older file", [](const TempFolder& t) { t.write("f", "old"); }, true, {"f"}},
        {"a link to a file elsewhere",
         [](const TempFolder& t) {
             t.write("outside", "keep");
             std::filesystem::create_symlink(t / "outside", t / "f");
         },
         true, {"f", "outside"}},
        {"a FIFO", [](const TempFolder& t) { fifoAt(t, "f"); }, true, {"f"}},
        {"a folder", [](const TempFolder& t) { std::filesystem::create_directory(t / "f"); }, false, {"f"}},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        c.plant(temp);
        EXPECT_EQ(writeFileAtomically(temp / "f", "new"), c.written) << c.name;
        EXPECT_EQ(namesIn(temp), c.left) << c.name;
        EXPECT_EQ(readWholeFile(temp / "f"), c.written ? std::optional<std::string>("new") : std::nullopt) << c.name;
        EXPECT_FALSE(std::filesystem::is_symlink(temp / "f")) << c.name;
        EXPECT_EQ(readWholeFile(temp / "outside").value_or("keep"), "keep") << c.name;
    }
}

TEST(AtomicWrite, ALinkAtTheTemporaryNameIsReplacedNotFollowed) {
    TempFolder temp;
    temp.write("outside", "keep");
    std::filesystem::create_symlink(temp / "outside", temp / "f.tmp");  // never written through
    EXPECT_TRUE(replaceFileThrough(temp / "f", temp / "f.tmp", "new"));
    EXPECT_EQ(readWholeFile(temp / "f"), "new");
    EXPECT_EQ(namesIn(temp), (std::vector<std::string>{"f", "outside"}));
    EXPECT_EQ(readWholeFile(temp / "outside"), "keep");
    struct stat st {};
    ASSERT_EQ(stat((temp / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());
}

TEST(UniqueFd, ClosesOnceWhoeverOwnsItLast) {
    auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));
    UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
    int released = kept.release();
    kept.reset();
    EXPECT_TRUE(isOpen(released));
    close(released);
}

} // namespace
