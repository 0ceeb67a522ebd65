#pragma once

#include "util/json.h"

#include <string>

// Replaces `path` with the compact JSON of `value` through "<path>.tmp".
// Failures are silent; a failed write leaves the old file in place.
void writeJsonSnapshot(const std::string& path, const Json& value);
