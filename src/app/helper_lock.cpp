#include "app/helper_lock.h"

#include "core/data_locations.h"
#include "util/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

// The open lock file while this process holds it; closing it lets go, and
// the kernel lets go for a process that dies.
UniqueFd g_helper_lock_fd;

// A few rounds are enough to outlast an owner that deletes the file while we
// open it; more mean something keeps replacing it, and we give up.
constexpr int kLockAttempts = 8;

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes what is at `path` unless it is a regular file: a regular file may
// be a lock another helper has just created.
void removeUnlessRegular(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        removeFile(path);
}

// The lock file opened, or created, as a regular file. Anything else at the
// path (a FIFO, a socket, a link, a device) cannot be a lock: it is replaced
// once, unopened where the path shows what it is. A folder cannot be removed,
// so it stays and the lock is unavailable.
UniqueFd openLockFile(const std::string& path) {
    for (int round = 0; round < 2; ++round) {
        removeUnlessRegular(path);
        UniqueFd fd(open(path.c_str(), kOpenFlags | O_CREAT, 0644));
        int error = errno;
        struct stat st {};
        if (fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        if (!fd && error != ELOOP && error != ENXIO && error != EISDIR)
            return {};
    }
    return {};
}

// Whether `fd` is still the file at `path`: an owner deletes the file before
// it lets go, and a lock won on a deleted file protects nothing.
bool stillAtPath(int fd, const std::string& path) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && sameFile(held, named);
}

// The pid is written before the old text is cut off, so a reader never finds
// the file empty while a helper owns it.
void writeOwnPid(int fd) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
    if (n <= 0 || pwrite(fd, line, static_cast<size_t>(n), 0) != n)
        return;
    int ignored = ftruncate(fd, n);
    (void)ignored;
}

} // namespace

std::string helperLockPath() { return pathJoin(localHelperStateRoot(), "helper.lock"); }

HelperLock takeHelperLock() {
    g_helper_lock_fd.reset();
    createFolderWithParents(localHelperStateRoot());
    std::string path = helperLockPath();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        UniqueFd fd = openLockFile(path);
        if (!fd)
            return HelperLock::unavailable;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return HelperLock::heldByAnother;
            if (errno == EINTR)
                continue;
            return HelperLock::unavailable;
        }
        if (!stillAtPath(fd.get(), path))
            continue;
        writeOwnPid(fd.get());
        g_helper_lock_fd = std::move(fd);
        return HelperLock::acquired;
    }
    return HelperLock::unavailable;
}

bool acquireHelperLock() { return takeHelperLock() == HelperLock::acquired; }

void releaseHelperLock() {
    if (!g_helper_lock_fd)
        return;
    std::string path = helperLockPath();
    if (stillAtPath(g_helper_lock_fd.get(), path))
        removeFile(path);
    g_helper_lock_fd.reset();
}
