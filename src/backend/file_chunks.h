// Streaming reads of whole files in 64-KiB chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

inline constexpr size_t kFileChunkBytes = 65536;

// Opens the file read-only and hands every chunk to `consume` until end of
// file. A read interrupted by a signal is retried; false when the path is
// empty, the file cannot be opened or a read fails.
bool readFileInChunks(const std::string& path, const std::function<void(const unsigned char*, size_t)>& consume);
