#include "permissions/attempts_ledger.h"

#include "core/data_locations.h"
#include "core/json_file_writer.h"
#include "permissions/signing_identity.h"
#include "util/clock.h"
#include "util/files.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// The shell writes a few hundred bytes; anything far larger or deeper is not
// a ledger it wrote, and reading it whole would only cost time and memory.
constexpr size_t kLedgerSizeLimit = 1 << 20;
constexpr int kLedgerDepthLimit = 32;

std::string runtimeFile(const char* name) {
    std::string folder = runtimeDataDir();
    return folder.empty() ? "" : pathJoin(folder, name);
}

Json parseLedger(const std::string& text) {
    bool tooDeep = false;
    auto limitDepth = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kLedgerDepthLimit)
            tooDeep = true;
        return !tooDeep;
    };
    Json parsed = Json::parse(text, limitDepth, false);
    if (tooDeep || !parsed.is_object())
        return Json::object();
    return parsed;
}

// Whether the current identity is the one the entry was recorded under: the
// code fingerprints when both are known, else the signing authorities.
bool entryMatchesCurrentIdentity(const Json& entry) {
    std::string storedFingerprint = attemptText(entry, "code_fingerprint");
    std::string currentFingerprint = currentCodeFingerprint();
    auto comparable = [](const std::string& text) { return !text.empty() && text != "unknown"; };
    if (comparable(storedFingerprint) && comparable(currentFingerprint))
        return storedFingerprint == currentFingerprint;
    std::string storedAuthority = attemptText(entry, "signing_authority");
    std::string currentAuthority = currentSigningAuthority();
    return !storedAuthority.empty() && storedAuthority == currentAuthority;
}

} // namespace

std::string permissionAttemptsPath() { return runtimeFile("permission-attempts.json"); }

Json readPermissionAttempts() {
    std::string path = permissionAttemptsPath();
    if (path.empty())
        return Json::object();
    auto text = readWholeFile(path, kLedgerSizeLimit);
    return text ? parseLedger(*text) : Json::object();
}

void rememberPermissionPromptAttempt(const std::string& permission) {
    std::string path = permissionAttemptsPath();
    if (path.empty())
        return;
    createFolderWithParents(runtimeDataDir());
    Json ledger = readPermissionAttempts();
    Json entry = Json::object();
    entry["requested"] = true;
    entry["requested_at"] = wallClockNow();
    entry["signing_authority"] = currentSigningAuthority();
    entry["code_fingerprint"] = currentCodeFingerprint();
    ledger[permission] = entry;
    writeJsonSnapshot(path, ledger);
}

bool permissionPromptWasAttempted(const std::string& permission) {
    Json ledger = readPermissionAttempts();
    auto it = ledger.find(permission);
    if (it == ledger.end() || !it->is_object() || !attemptCountsAsRequested(*it))
        return false;
    return entryMatchesCurrentIdentity(*it);
}

bool attemptCountsAsRequested(const Json& entry) {
    auto it = entry.find("requested");
    if (it == entry.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    return false;
}

std::string attemptText(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end())
        return "";
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    return "";
}

std::string forcePermissionPromptPath() { return runtimeFile("force_permission_prompt"); }

bool forcePermissionPromptPresent() {
    std::string path = forcePermissionPromptPath();
    // An entry of any kind counts, even a dangling link.
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

void clearForcePermissionPrompt() {
    std::string path = forcePermissionPromptPath();
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
