#include "core/json_file_writer.h"

#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// The writer runs every few seconds, from more than one thread: one line
// says all there is to say about a failure that lasts.
std::mutex g_report_lock;
// Paths already reported as blocked by a folder.
std::set<std::string> g_reported_folder_paths;
// Paths whose writes fail for want of space or permission, until one works.
std::set<std::string> g_failing_paths;

bool isFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder at the file's place makes every later write fail the same way.
bool reportFolderInTheWay(const std::string& path, const std::string& temporary) {
    bool blocked = false;
    for (const std::string& name : {path, temporary}) {
        if (!isFolder(name))
            continue;
        blocked = true;
        if (g_reported_folder_paths.insert(name).second)
            std::fprintf(stderr, "TockWise cannot write %s: a folder is in its place\n", name.c_str());
    }
    return blocked;
}

// The failures that last until someone acts (frees space, mounts the disk
// writable, gives the permission back); others (a folder not made yet) stay
// silent. nullptr for those.
const char* lastingFailure(int error) {
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "permission denied";
    default:
        return nullptr;
    }
}

void reportFailure(const std::string& path, const std::string& temporary, int error) {
    std::lock_guard<std::mutex> hold(g_report_lock);
    if (reportFolderInTheWay(path, temporary))
        return;
    const char* reason = lastingFailure(error);
    if (reason && g_failing_paths.insert(path).second)
        std::fprintf(stderr, "TockWise cannot write %s: %s\n", path.c_str(), reason);
}

void reportSuccess(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_report_lock);
    if (g_failing_paths.erase(path) > 0)
        std::fprintf(stderr, "TockWise writes %s again\n", path.c_str());
}

} // namespace

void writeJsonSnapshot(const std::string& path, const Json& value) {
    std::string text;
    try {
        // Invalid UTF-8 from another application must not reach the reader.
        text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return;
    }
    const std::string temporary = path + ".tmp";
    // One rename over the old file: readers never find the snapshot missing.
    // Dropping a file's last name frees its blocks inside the rename (0.3 to
    // 0.6 ms on ext4); held, the old file is freed after the new one is in place.
    UniqueFd replaced(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (replaceFileThrough(path, temporary, text)) {
        reportSuccess(path);
        return;
    }
    // The reason of the call that failed, before anything else can change it.
    const int error = errno;
    reportFailure(path, temporary, error);
}
