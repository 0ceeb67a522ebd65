// Backend identity: the trimmed "build-id.txt" beside an executable, else the
// SHA-256 of the executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "build-id.txt" in the executable's folder.
std::string backendIdentityPath(const std::string& executablePath);

// 64 lowercase hex digits, or nullopt when the file cannot be opened or read.
std::optional<std::string> sha256FileHex(const std::string& path);

// An identity also names a cache folder, so it must be one plain path
// component: not empty, no separator, not "." or "..", no control characters.
bool isUsableIdentityName(std::string_view identity);

// The trimmed text of the executable's "build-id.txt" as written; "" when the
// file is missing, unreadable, not UTF-8 or blank.
std::string readBuildIdText(const std::string& executablePath);

// The build id when it is a usable name, else "" (the caller falls back to
// the digest).
std::string readUsableBuildId(const std::string& executablePath);

// The build id, else the digest of the executable, else nullopt.
std::optional<std::string> readBackendIdentity(const std::optional<std::string>& executablePath);

// Writes exactly `identity` (no final line break) atomically into the
// executable's "build-id.txt". False, writing nothing, when either is empty.
bool writeBackendIdentity(const std::string& executablePath, const std::string& identity);

// Both present and non-empty, and equal ignoring letter case.
bool backendIdentitiesMatch(const std::optional<std::string>& a, const std::optional<std::string>& b);
