#include "capture/json_file_writer.h"

#include "util/files.h"

#include <cstdio>

void writeJsonSnapshot(const std::string& path, const Json& value) {
    std::string text;
    try {
        // Invalid UTF-8 from another application must not reach the reader.
        text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return;
    }
    std::string temporary = path + ".tmp";
    if (!writeFileAtomically(temporary, text))
        return;
    // One rename over the old file: readers never find the snapshot missing.
    std::rename(temporary.c_str(), path.c_str());
}
