#pragma once

#include "util/json.h"

#include <string>

// Replaces `path` with the compact JSON of `value` through "<path>.tmp", in
// one rename. Failures are silent but for a folder in the way; a failed
// write leaves the old file in place and no temporary file.
void writeJsonSnapshot(const std::string& path, const Json& value);
