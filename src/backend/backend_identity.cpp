#include "backend/backend_identity.h"

#include "backend/file_chunks.h"
#include "util/files.h"
#include "util/text.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// C0 controls, DEL, and the C1 controls as UTF-8 (U+0080..U+009F).
bool holdsControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        if (c == 0xc2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f)
                return true;
        }
    }
    return false;
}

} // namespace

std::string backendIdentityPath(const std::string& executablePath) {
    return pathJoin(removeLastPathComponent(executablePath), "build-id.txt");
}

std::optional<std::string> sha256FileHex(const std::string& path) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    bool fed = readFileInChunks(path, [&](const unsigned char* data, size_t size) {
        EVP_DigestUpdate(context.get(), data, size);
    });
    if (!fed)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    std::string hex;
    hex.reserve(length * 2);
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

bool isUsableIdentityName(std::string_view identity) {
    if (identity.empty() || identity == "." || identity == "..")
        return false;
    if (identity.find('/') != std::string_view::npos || identity.find('\\') != std::string_view::npos)
        return false;
    return !holdsControlCharacter(identity);
}

std::string readBuildIdText(const std::string& executablePath) {
    if (executablePath.empty())
        return "";
    auto text = readUtf8File(backendIdentityPath(executablePath));
    return text ? trimWhitespace(*text) : std::string();
}

std::string readUsableBuildId(const std::string& executablePath) {
    std::string buildId = readBuildIdText(executablePath);
    return isUsableIdentityName(buildId) ? buildId : std::string();
}

std::optional<std::string> readBackendIdentity(const std::optional<std::string>& executablePath) {
    if (!executablePath || executablePath->empty())
        return std::nullopt;
    std::string buildId = readUsableBuildId(*executablePath);
    if (!buildId.empty())
        return buildId;
    return sha256FileHex(*executablePath);
}

bool writeBackendIdentity(const std::string& executablePath, const std::string& identity) {
    if (executablePath.empty() || identity.empty())
        return false;
    return writeFileAtomically(backendIdentityPath(executablePath), identity);
}

bool backendIdentitiesMatch(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b || a->empty() || b->empty())
        return false;
    return equalsIgnoringCaseUnicode(*a, *b);
}
