#include "permissions/signing_identity.h"

#include "core/data_locations.h"
#include "permissions/tool_process.h"
#include "util/files.h"
#include "util/text.h"

#include <optional>
#include <vector>

namespace {

// The tool answers in milliseconds; the bound only keeps a hung tool from
// holding up start-up for ever.
constexpr double kToolTimeLimitSeconds = 30.0;

// Length of the line break at `pos` (LF, VT, FF, CR, NEL, LS, PS), 0 if none.
size_t lineBreakAt(std::string_view text, size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x0a && c <= 0x0d)
        return 1;
    std::string_view rest = text.substr(pos);
    if (rest.starts_with("\xc2\x85"))
        return 2;
    if (rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9"))
        return 3;
    return 0;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t n = lineBreakAt(text, pos);
        if (n == 0) {
            ++pos;
            continue;
        }
        lines.push_back(text.substr(start, pos - start));
        pos += n;
        start = pos;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The trimmed rest of the first line that begins with `prefix`.
std::optional<std::string> firstLineValue(std::string_view details, std::string_view prefix) {
    for (std::string_view line : splitLines(details)) {
        if (line.starts_with(prefix))
            return trimWhitespace(line.substr(prefix.size()));
    }
    return std::nullopt;
}

} // namespace

std::string signatureToolPath() {
    std::string contents = bundleContentsFolder();
    return contents.empty() ? "" : pathJoin(contents, "MacOS/tockwise-codesign");
}

std::string codesignDetailOutput() {
    std::string executable = executablePath();
    std::string tool = signatureToolPath();
    if (executable.empty() || tool.empty())
        return "";
    auto details = runToolCollecting({tool, "-dvv", executable}, CollectedStream::Error, kToolTimeLimitSeconds);
    if (!details || !isValidUtf8(*details))
        return "";
    return *details;
}

std::string signingAuthorityFromDetails(std::string_view details) {
    if (details.empty())
        return "unknown";
    if (details.find("Signature=adhoc") != std::string_view::npos)
        return "adhoc";
    return firstLineValue(details, "Authority=").value_or("unknown");
}

std::string codeFingerprintFromDetails(std::string_view details) {
    return firstLineValue(details, "CDHash=").value_or("unknown");
}

std::string currentSigningAuthority() { return signingAuthorityFromDetails(codesignDetailOutput()); }

std::string currentCodeFingerprint() { return codeFingerprintFromDetails(codesignDetailOutput()); }

void rememberSigningAuthority() {
    std::string folder = runtimeDataDir();
    if (folder.empty())
        return;
    writeFileAtomically(pathJoin(folder, "trusted_sign_authority.txt"), currentSigningAuthority());
}
