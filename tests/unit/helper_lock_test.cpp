#include "app/helper_lock.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

namespace {

class HelperLockTest : public ::testing::Test {
protected:
    void TearDown() override { releaseHelperLock(); }
    std::string ownLine() const { return std::to_string(getpid()) + "\n"; }
    std::string lockText() const { return readWholeFile(lock).value_or("<unreadable>"); }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.path().c_str()};
    std::string folder = temp / "TockWise/HelperState";
    std::string lock = folder + "/helper.lock";
};

pid_t deadPid() {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Another process that takes the lock and holds it until it is killed.
class OtherHelper {
public:
    OtherHelper() {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            char answer = acquireHelperLock() ? 'y' : 'n';
            ssize_t ignored = write(ready[1], &answer, 1);
            (void)ignored;
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 0;
        acquired_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~OtherHelper() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    bool acquired() const { return acquired_; }

private:
    pid_t pid_ = -1;
    bool acquired_ = false;
};

TEST_F(HelperLockTest, CreatesTheLockWithOwnPidAndMode0644) {
    ASSERT_EQ(takeHelperLock(), HelperLock::acquired);
    EXPECT_EQ(lockText(), ownLine());
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    releaseHelperLock();
    EXPECT_FALSE(pathExists(lock));
    releaseHelperLock(); // a second release is harmless
}

TEST_F(HelperLockTest, AHeldLockKeepsEveryOtherHelperOut) {
    OtherHelper other;
    ASSERT_TRUE(other.acquired());
    EXPECT_EQ(takeHelperLock(), HelperLock::heldByAnother);
    EXPECT_EQ(takeHelperLock(), HelperLock::heldByAnother);
    EXPECT_EQ(lockText(), std::to_string(other.pid()) + "\n") << "the owner's pid is left as it was";
    releaseHelperLock(); // not ours: must not delete the owner's file
    EXPECT_TRUE(pathExists(lock));
}

TEST_F(HelperLockTest, AKilledOwnerLeavesALockTheNextHelperTakes) {
    OtherHelper other;
    ASSERT_TRUE(other.acquired());
    other.stop(); // SIGKILL: no exit handler deletes the file
    ASSERT_TRUE(pathExists(lock));
    EXPECT_EQ(takeHelperLock(), HelperLock::acquired);
    EXPECT_EQ(lockText(), ownLine());
}

TEST_F(HelperLockTest, ALockNoOneHoldsIsStaleWhateverItContains) {
    const std::string stale[] = {
        std::to_string(deadPid()) + "\n",
        "1\n",                               // live, but no helper
        std::to_string(getppid()) + "\n",    // live, but no helper
        "0\n", "-5\n", "not a pid", "", "  \n",
        "123456789012345678901234567890\n",  // longer than a pid: cut off
    };
    for (const auto& content : stale) {
        temp.write("TockWise/HelperState/helper.lock", content);
        EXPECT_EQ(takeHelperLock(), HelperLock::acquired) << '"' << content << '"';
        EXPECT_EQ(lockText(), ownLine()) << '"' << content << '"';
        releaseHelperLock();
    }
}

TEST_F(HelperLockTest, AHugeSparseLockIsTakenWithoutBeingRead) {
    temp.write("TockWise/HelperState/helper.lock", "");
    ASSERT_EQ(truncate(lock.c_str(), off_t{512} << 20), 0);
    EXPECT_EQ(takeHelperLock(), HelperLock::acquired);
    EXPECT_EQ(lockText(), ownLine());
}

struct EntryCase {
    const char* name;
    std::function<void(const std::string& lock, const TempFolder& temp)> make;
};

const EntryCase kNotALockFile[] = {
    {"FIFO", [](const std::string& lock, const TempFolder&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
    {"socket",
     [](const std::string& lock, const TempFolder&) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(lock.size(), sizeof address.sun_path);
         lock.copy(address.sun_path, lock.size());
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
     }},
    {"link to a file elsewhere",
     [](const std::string& lock, const TempFolder& temp) {
         temp.write("elsewhere", "keep me");
         std::filesystem::create_symlink(temp / "elsewhere", lock);
     }},
    {"dangling link",
     [](const std::string& lock, const TempFolder& temp) {
         std::filesystem::create_symlink(temp / "nothing", lock);
     }},
};

TEST_F(HelperLockTest, AnEntryThatIsNoRegularFileIsReplaced) {
    for (const auto& c : kNotALockFile) {
        createFolderWithParents(folder);
        c.make(lock, temp);
        EXPECT_EQ(takeHelperLock(), HelperLock::acquired) << c.name;
        struct stat st {};
        ASSERT_EQ(lstat(lock.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(lockText(), ownLine()) << c.name;
        releaseHelperLock();
        EXPECT_FALSE(pathExists(lock)) << c.name;
    }
    EXPECT_EQ(readWholeFile(temp / "elsewhere"), "keep me") << "a link's target is never written";
    EXPECT_FALSE(pathExists(temp / "nothing"));
}

TEST_F(HelperLockTest, ReleaseDeletesOnlyTheFileItHolds) {
    ASSERT_EQ(takeHelperLock(), HelperLock::acquired);
    // Someone replaced the file meanwhile: that file is not ours to delete.
    std::filesystem::remove(lock);
    temp.write("TockWise/HelperState/helper.lock", "someone else's\n");
    releaseHelperLock();
    EXPECT_EQ(lockText(), "someone else's\n");
}

TEST_F(HelperLockTest, ReleaseWithoutTheLockDeletesNothing) {
    temp.write("TockWise/HelperState/helper.lock", "4242\n");
    releaseHelperLock();
    EXPECT_EQ(lockText(), "4242\n");
}

TEST_F(HelperLockTest, ALockThatIsAFolderCannotBeTaken) {
    std::filesystem::create_directories(lock);
    EXPECT_EQ(takeHelperLock(), HelperLock::unavailable);
    EXPECT_TRUE(std::filesystem::is_directory(lock)) << "the folder is left alone";
}

TEST_F(HelperLockTest, UnwritableStateFolderMeansNoLock) {
    temp.write("TockWise", "a file where the folder should be");
    EXPECT_EQ(takeHelperLock(), HelperLock::unavailable);
    EXPECT_FALSE(acquireHelperLock());
}

} // namespace
