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

} // namespace

bool writeFileAtomically(const std::string& path, std::string_view content) {
    if (path.empty())
        return false;
    std::string scratch = scratchNameFor(path);
    int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, content);
    ok = (close(fd) == 0) && ok;
    if (ok && rename(scratch.c_str(), path.c_str()) == 0)
        return true;
    unlink(scratch.c_str());
    return false;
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
