#include "util/files.h"

#include "util/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

UniqueFd openRegularFileForReading(const std::string& path, size_t limit) {
    // Looked at before the open, so a device is never opened at all, and
    // again after it, since the path may have been replaced in between.
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > limit)
        return {};
    return fd;
}

std::optional<std::string> readWholeFile(const std::string& path, size_t limit) {
    UniqueFd fd = openRegularFileForReading(path, limit);
    if (!fd)
        return std::nullopt;
    // The size is checked again while reading: a file may grow, and files
    // like those in /proc report no size at all.
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || static_cast<size_t>(n) > limit - data.size())
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> readUtf8File(const std::string& path, size_t limit) {
    auto data = readWholeFile(path, limit);
    if (!data || !isValidUtf8(*data))
        return std::nullopt;
    return data;
}

namespace {

bool writeAll(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string scratchNameFor(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return path + ".scratch-" + std::to_string(getpid()) + "-" + std::to_string(rng() % 1000000007);
}

std::string folderOf(const std::string& path) {
    std::string folder = removeLastPathComponent(path);
    return folder.empty() ? "." : folder;
}

// Links the unnamed file `fd` as `name`; /proc names it, since linking a
// descriptor directly takes a privilege the shell does not have.
bool giveName(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// For file systems without unnamed files: created afresh, never through what
// stood there.
bool placeNamed(const std::string& temporary, std::string_view content) {
    unlink(temporary.c_str());
    UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    if (writeAll(fd.get(), content) && close(fd.release()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

// `content`, complete, at `temporary`. The file is written before it has a
// name, so neither a reader nor a second writer ever finds it half written,
// and a failed write leaves nothing behind. What stood at the name (a file
// left by a crash, a link, a FIFO) is removed, never followed or opened.
bool placeTemporary(const std::string& temporary, std::string_view content) {
    UniqueFd unnamed(open(folderOf(temporary).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (!unnamed)
        return placeNamed(temporary, content);
    if (!writeAll(unnamed.get(), content))
        return false;
    unlink(temporary.c_str());
    if (giveName(unnamed.get(), temporary))
        return true;
    // Without /proc there is no name to link through; anything else (a
    // folder at the name, another writer first) fails the write.
    return errno == ENOENT && placeNamed(temporary, content);
}

} // namespace

bool replaceFileThrough(const std::string& path, const std::string& temporary, std::string_view content) {
    if (path.empty() || temporary.empty() || !placeTemporary(temporary, content))
        return false;
    if (rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
    return !path.empty() && replaceFileThrough(path, scratchNameFor(path), content);
}

std::string pathJoin(const std::string& base, const std::string& part) {
    if (base.empty())
        return part;
    if (part.empty())
        return base;
    bool baseSlash = base.back() == '/';
    bool partSlash = part.front() == '/';
    if (baseSlash && partSlash)
        return base + part.substr(1);
    if (baseSlash || partSlash)
        return base + part;
    return base + "/" + part;
}

std::string removeLastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return access(path.c_str(), X_OK) == 0;
}

void createFolderWithParents(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    fs::create_directories(path, ec);
}

void removeFile(const std::string& path) {
    if (!path.empty())
        unlink(path.c_str());
}
