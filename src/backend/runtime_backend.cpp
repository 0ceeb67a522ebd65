#include "backend/runtime_backend.h"

#include "backend/backend_identity.h"
#include "backend/folder_copy.h"
#include "core/data_locations.h"
#include "util/files.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

const char* identityOrMissing(const std::optional<std::string>& identity) {
    return identity ? identity->c_str() : "(missing)";
}

const char* runtimeIdentityText(const std::optional<std::string>& identity, bool present) {
    if (identity)
        return identity->c_str();
    return present ? "(unknown)" : "(missing)";
}

} // namespace

std::string runtimeBackendExecutable(const std::string& projectRoot) {
    return pathJoin(projectRoot, "runtime/backend/tockwise-backend/tockwise-backend");
}

bool copyBundledBackendToRuntime(const std::string& projectRoot, std::optional<std::string>* outIdentity) {
    const std::string runtimeExe = runtimeBackendExecutable(projectRoot);
    auto bundleExe = bundledBackendExecutable();
    if (!bundleExe)
        return false;
    auto bundleIdentity = readBackendIdentity(bundleExe);
    if (outIdentity)
        *outIdentity = bundleIdentity;

    std::string error;
    if (!replaceFolderWithCopy(removeLastPathComponent(*bundleExe), removeLastPathComponent(runtimeExe), error)) {
        std::fprintf(stderr, "Failed to restore runtime backend: %s\n", error.c_str());
        return false;
    }
    chmod(runtimeExe.c_str(), 0755);
    if (bundleIdentity && !bundleIdentity->empty())
        writeBackendIdentity(runtimeExe, *bundleIdentity);
    return isExecutableFile(runtimeExe);
}

bool ensureRuntimeBackend(const std::string& projectRoot) {
    const std::string runtimeExe = runtimeBackendExecutable(projectRoot);
    auto bundleExe = bundledBackendExecutable();
    auto bundleIdentity = bundleExe ? readBackendIdentity(bundleExe) : std::nullopt;
    const bool runtimePresent = isExecutableFile(runtimeExe);
    auto runtimeIdentity = runtimePresent ? readBackendIdentity(runtimeExe) : std::nullopt;

    std::fprintf(stderr, "TockWise backend identity bundled=%s runtime=%s chosen=runtime\n",
                 identityOrMissing(bundleIdentity), runtimeIdentityText(runtimeIdentity, runtimePresent));
    if (runtimePresent && backendIdentitiesMatch(bundleIdentity, runtimeIdentity))
        return true;
    if (bundleExe) {
        std::fprintf(stderr, "TockWise replacing stale runtime backend (bundled=%s runtime=%s)\n",
                     identityOrMissing(bundleIdentity), runtimeIdentityText(runtimeIdentity, runtimePresent));
        return copyBundledBackendToRuntime(projectRoot);
    }
    return runtimePresent;
}
