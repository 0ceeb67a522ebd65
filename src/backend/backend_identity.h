// Backend identity: the trimmed "build-id.txt" beside an executable, else the
// SHA-256 of the executable.
#pragma once

#include <optional>
#include <string>

// Contents/Resources/tockwise-backend/tockwise-backend, when it is executable.
std::optional<std::string> bundledBackendExecutable();
