#pragma once

#include "util/json.h"

#include <string>

// Replaces `path` with the compact JSON of `value` through "<path>.tmp", in
// one rename; a failed write leaves the old file in place and no temporary
// file. A failure that lasts (a folder in the way, a full disk or quota, a
// read-only file system, no permission) is said once on standard error, and
// once more when writing works again; others stay silent.
void writeJsonSnapshot(const std::string& path, const Json& value);
