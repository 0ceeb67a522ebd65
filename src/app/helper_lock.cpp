#include "app/helper_lock.h"

#include "app/data_locations.h"
#include "util/files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int createLockExclusively(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Leading white space, optional sign, digits; 0 when there are none.
long lockOwnerPid(const std::string& path) {
    auto text = readUtf8File(path);
    if (!text)
        return 0;
    return std::strtol(text->c_str(), nullptr, 10);
}

bool processIsAlive(long pid) {
    return pid >= 1 && pid <= INT32_MAX && kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

std::string helperLockPath() { return pathJoin(localHelperStateRoot(), "helper.lock"); }

bool acquireHelperLock() {
    createFolderWithParents(localHelperStateRoot());
    std::string path = helperLockPath();
    int fd = createLockExclusively(path);
    if (fd < 0 && errno == EEXIST) {
        if (processIsAlive(lockOwnerPid(path)))
            return false;
        removeFile(path);
        fd = createLockExclusively(path);
    }
    if (fd < 0)
        return false;
    char line[32];
    int n = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
    close(fd);
    return true;
}

void releaseHelperLock() { removeFile(helperLockPath()); }

bool helperLockHeldByLiveProcess() { return processIsAlive(lockOwnerPid(helperLockPath())); }
