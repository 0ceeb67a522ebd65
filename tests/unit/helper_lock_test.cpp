#include "app/helper_lock.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

class HelperLockTest : public ::testing::Test {
protected:
    std::string ownLine() const { return std::to_string(getpid()) + "\n"; }

    TempFolder temp;
    ScopedEnv xdg{"XDG_DATA_HOME", temp.path().c_str()};
    std::string lock = temp / "TockWise/HelperState/helper.lock";
};

pid_t deadPid() {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(HelperLockTest, CreatesTheLockWithOwnPidAndMode0644) {
    ASSERT_TRUE(acquireHelperLock());
    EXPECT_EQ(readWholeFile(lock), ownLine());
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    releaseHelperLock();
    EXPECT_FALSE(pathExists(lock));
    releaseHelperLock(); // a second release is harmless
}

TEST_F(HelperLockTest, ALiveOwnerKeepsTheLock) {
    temp.write("TockWise/HelperState/helper.lock", std::to_string(getppid()) + "\n");
    EXPECT_FALSE(acquireHelperLock());
    EXPECT_EQ(readWholeFile(lock), std::to_string(getppid()) + "\n");
}

TEST_F(HelperLockTest, StaleLocksAreTakenOver) {
    const std::string stale[] = {std::to_string(deadPid()) + "\n", "0\n", "-5\n", "not a pid", "", "  \n"};
    for (const auto& content : stale) {
        temp.write("TockWise/HelperState/helper.lock", content);
        EXPECT_TRUE(acquireHelperLock()) << '"' << content << '"';
        EXPECT_EQ(readWholeFile(lock), ownLine());
    }
}

TEST_F(HelperLockTest, ALockThatIsAFolderCannotBeTaken) {
    std::filesystem::create_directories(lock);
    EXPECT_FALSE(acquireHelperLock());
    EXPECT_TRUE(std::filesystem::is_directory(lock)) << "the folder is left alone";
}

TEST_F(HelperLockTest, UnwritableStateFolderMeansNoLock) {
    temp.write("TockWise", "a file where the folder should be");
    EXPECT_FALSE(acquireHelperLock());
}

} // namespace
