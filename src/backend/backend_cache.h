// The local backend cache: one full copy of the backend folder per identity
// in a per-user folder, so a build already seen starts without copying.
#pragma once

#include <optional>
#include <string>

// <data folder>/TockWise/BackendCache, else <project root>/runtime/backend-cache,
// else "".
std::string localBackendCacheRoot();

// (cache root)/(identity)/tockwise-backend/tockwise-backend; "unknown" names
// the entry of an empty identity and of one that is no usable folder name.
std::string localBackendExecutableForIdentity(const std::string& identity);

// Replaces the destination with a recursive copy of the source; one failure
// line on standard error.
bool copyBundledBackendDirectory(const std::string& sourceFolder, const std::string& destinationFolder);

// Reads the whole file once and discards it, so its contents are present
// before a second copy attempt.
bool materializeFileByReading(const std::string& path);

// Finds or fills the cache entry of the bundle's backend. On true the first
// out-value holds the entry's executable; the second, when the search got past
// the listing, the identity.
bool ensureLocalBackendCache(std::optional<std::string>* outExecutablePath, std::optional<std::string>* outIdentity);
