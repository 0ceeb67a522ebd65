// File helpers: whole-file reads, atomic text writes and path arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Enough for every small state, text and JSON file the shell keeps or reads.
inline constexpr size_t kSmallFileLimit = size_t{1} << 20;

// A read-only descriptor of `path` (links followed) when it is a regular file
// of at most `limit` bytes, else none. It never waits: a FIFO, socket or device
// at the path is refused without being read, so no stop signal is held up.
UniqueFd openRegularFileForReading(const std::string& path, size_t limit);
// The whole regular file, or nullopt when it is missing, unreadable, not a
// regular file, or larger than `limit` bytes.
std::optional<std::string> readWholeFile(const std::string& path, size_t limit = kSmallFileLimit);
// The whole file as UTF-8 text; nullopt also when it is not valid UTF-8.
std::optional<std::string> readUtf8File(const std::string& path, size_t limit = kSmallFileLimit);

// Puts `content`, complete, at `temporary` (in the folder of `path`) and
// renames it onto `path` once: readers see the old or the new file, never a
// partial one. Links, FIFOs or a leftover file at either name are replaced,
// never followed; a failed write leaves the old file and no temporary one.
bool replaceFileThrough(const std::string& path, const std::string& temporary, std::string_view content);
// The same through a scratch name of its own in the same folder.
bool writeFileAtomically(const std::string& path, std::string_view content);

// Joins with exactly one separator; an empty base gives `part` alone.
std::string pathJoin(const std::string& base, const std::string& part);
// The path without its last component ("/a/b/c" -> "/a/b"; "/a" -> "/").
std::string removeLastPathComponent(const std::string& path);
std::string lastPathComponent(const std::string& path);

bool pathExists(const std::string& path);           // links followed
bool isExecutableFile(const std::string& path);     // exists, is no folder, and we may execute it
void createFolderWithParents(const std::string& path); // failures ignored
void removeFile(const std::string& path);           // failures ignored
