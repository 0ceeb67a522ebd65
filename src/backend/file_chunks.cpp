#include "backend/file_chunks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct ScopedFd {
    explicit ScopedFd(int value) : fd(value) {}
    ~ScopedFd() {
        if (fd >= 0)
            close(fd);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int fd;
};

} // namespace

bool readFileInChunks(const std::string& path, const std::function<void(const unsigned char*, size_t)>& consume) {
    if (path.empty())
        return false;
    ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffer = std::make_unique<unsigned char[]>(kFileChunkBytes);
    for (;;) {
        ssize_t n = read(file.fd, buffer.get(), kFileChunkBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        consume(buffer.get(), static_cast<size_t>(n));
    }
}
