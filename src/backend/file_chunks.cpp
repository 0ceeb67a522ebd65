#include "backend/file_chunks.h"

#include "util/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

bool readFileInChunks(const std::string& path, const std::function<void(const unsigned char*, size_t)>& consume) {
    if (path.empty())
        return false;
    // A backend may be large, but a FIFO or device in its place must not hold
    // the preparation up for ever.
    UniqueFd file = openRegularFileForReading(path, SIZE_MAX);
    if (!file)
        return false;
    posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffer = std::make_unique<unsigned char[]>(kFileChunkBytes);
    for (;;) {
        ssize_t n = read(file.get(), buffer.get(), kFileChunkBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        consume(buffer.get(), static_cast<size_t>(n));
    }
}
