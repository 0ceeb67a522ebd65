#include "backend/backend_cache.h"

#include "backend/backend_identity.h"
#include "backend/file_chunks.h"
#include "backend/folder_copy.h"
#include "core/data_locations.h"
#include "util/files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> listCacheNames(const std::string& root) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(root, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

std::string entryExecutable(const std::string& root, const std::string& name) {
    return pathJoin(pathJoin(root, name), "tockwise-backend/tockwise-backend");
}

// The bundle's build id as the cache compares it. Without a usable one it is
// the digest of the bundled executable, so a changed backend never takes the
// entry of another; "" only when the executable cannot be read.
std::string wantedIdentityOf(const std::string& bundleExe) {
    std::string text = readBuildIdText(bundleExe);
    if (isUsableIdentityName(text))
        return text;
    if (!text.empty())
        std::fprintf(stderr, "TockWise ignoring unusable backend build id in %s\n", backendIdentityPath(bundleExe).c_str());
    return sha256FileHex(bundleExe).value_or("");
}

bool acceptsCandidate(const std::string& wanted, const std::optional<std::string>& candidate) {
    if (wanted.empty() || !candidate || candidate->empty())
        return true;
    return backendIdentitiesMatch(wanted, candidate);
}

std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

bool copyWithOneRetry(const std::string& bundleExe, const std::string& source, const std::string& target) {
    if (copyBundledBackendDirectory(source, target))
        return true;
    materializeFileByReading(bundleExe);
    return copyBundledBackendDirectory(source, target);
}

} // namespace

std::string localBackendCacheRoot() {
    return inSupportFolderElseProjectRoot("TockWise/BackendCache", "runtime/backend-cache");
}

std::string localBackendExecutableForIdentity(const std::string& identity) {
    return entryExecutable(localBackendCacheRoot(), isUsableIdentityName(identity) ? identity : "unknown");
}

bool copyBundledBackendDirectory(const std::string& sourceFolder, const std::string& destinationFolder) {
    if (sourceFolder.empty() || destinationFolder.empty())
        return false;
    std::string error;
    if (replaceFolderWithCopy(sourceFolder, destinationFolder, error))
        return true;
    std::fprintf(stderr, "TockWise failed to copy bundled backend: %s\n", error.c_str());
    return false;
}

bool materializeFileByReading(const std::string& path) {
    return readFileInChunks(path, [](const unsigned char*, size_t) {});
}

bool ensureLocalBackendCache(std::optional<std::string>* outExecutablePath, std::optional<std::string>* outIdentity) {
    auto bundleExe = bundledBackendExecutable();
    if (!bundleExe)
        return false;
    // Without a root every entry path would be relative to the working
    // directory; the job falls back to the runtime copy instead.
    const std::string root = localBackendCacheRoot();
    if (root.empty())
        return false;
    std::string wanted = wantedIdentityOf(*bundleExe);

    for (const std::string& name : listCacheNames(root)) {
        std::string candidate = entryExecutable(root, name);
        if (!isExecutableFile(candidate))
            continue;
        auto candidateIdentity = readBackendIdentity(candidate);
        if (!acceptsCandidate(wanted, candidateIdentity))
            continue;
        if (outExecutablePath)
            *outExecutablePath = candidate;
        if (outIdentity)
            *outIdentity = candidateIdentity ? candidateIdentity : nonEmpty(wanted);
        return true;
    }

    std::optional<std::string> identity = wanted.empty() ? readBackendIdentity(bundleExe) : nonEmpty(wanted);
    if (outIdentity)
        *outIdentity = identity;

    const std::string targetExe = localBackendExecutableForIdentity(identity.value_or(""));
    if (!copyWithOneRetry(*bundleExe, removeLastPathComponent(*bundleExe), removeLastPathComponent(targetExe)))
        return false;
    chmod(targetExe.c_str(), 0755);
    if (identity && !identity->empty())
        writeBackendIdentity(targetExe, *identity);
    if (!isExecutableFile(targetExe))
        return false;
    if (outExecutablePath)
        *outExecutablePath = targetExe;
    return true;
}
