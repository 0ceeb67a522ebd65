#include "backend/window_address_report.h"

#include "util/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

// Enough bytes for the shown characters, each at most four bytes long.
constexpr size_t kReadLimit = kShownAddressCharacters * 4;

// The length of the UTF-8 sequence at the start of `bytes` and its code
// point; 0 when it is none (a stray byte, an overlong or cut sequence).
size_t decodeOne(std::string_view bytes, uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || bytes.size() < length)
        return 0;
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Characters that move the cursor, end a line or turn the text around.
bool isControl(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string hex(const char* format, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

std::string escaped(uint32_t c) {
    switch (c) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    default:
        return c < 0x80 ? hex("\\x%02x", c) : hex("\\u%04x", c);
    }
}

} // namespace

std::string quotedExcerpt(std::string_view bytes, size_t characters) {
    std::string shown = "\"";
    size_t at = 0;
    for (size_t count = 0; count < characters && at < bytes.size(); ++count) {
        uint32_t c = 0;
        const size_t length = decodeOne(bytes.substr(at), c);
        if (length == 0) {
            shown += hex("\\x%02x", static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        shown += isControl(c) || c == '\\' || c == '"' ? escaped(c) : std::string(bytes.substr(at, length));
        at += length;
    }
    shown += '"';
    return at < bytes.size() ? shown + "..." : shown;
}

std::string describeWindowAddressFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "does not exist" : "cannot be read";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    UniqueFd fd = openRegularFileForReading(path, SIZE_MAX);
    if (!fd || fstat(fd.get(), &st) != 0)
        return "cannot be read";
    if (st.st_size == 0)
        return "is empty";
    std::string start(kReadLimit, '\0');
    ssize_t n;
    do {
        n = pread(fd.get(), start.data(), start.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return "cannot be read";
    start.resize(static_cast<size_t>(n));
    // The file's own size decides whether more followed, not the read.
    const std::string excerpt = quotedExcerpt(start, kShownAddressCharacters);
    const bool cut = static_cast<uintmax_t>(st.st_size) > start.size() && !excerpt.ends_with("...");
    return "holds " + std::to_string(st.st_size) + " bytes: " + excerpt + (cut ? "..." : "");
}
