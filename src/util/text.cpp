#include "util/text.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace {

// Length of the white space or line break at `pos`, 0 when there is none.
size_t whitespaceAt(std::string_view text, size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d))
        return 1;
    if (c < 0x80)
        return 0;
    const gchar* start = text.data() + pos;
    const gchar* end = g_utf8_find_next_char(start, text.data() + text.size());
    size_t len = end ? static_cast<size_t>(end - start) : text.size() - pos;
    gunichar u = g_utf8_get_char_validated(start, static_cast<gssize>(len));
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2))
        return 0;
    if (u == 0x85 || u == 0x2028 || u == 0x2029 || g_unichar_isspace(u))
        return len;
    return 0;
}

} // namespace

std::string trimWhitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t n = whitespaceAt(text, begin);
        if (n == 0)
            break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        if (whitespaceAt(text, start) != end - start)
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xc0) == 0x80)
            continue;
        units += (c >= 0xf0) ? 2 : 1;
    }
    return units;
}

std::string utf16Prefix(std::string_view text, size_t units) {
    size_t used = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        size_t cost = c >= 0xf0 ? 2 : 1;
        if (used + cost > units)
            break;
        used += cost;
        pos += len;
    }
    return std::string(text.substr(0, std::min(pos, text.size())));
}

std::optional<std::string> codePointRange(std::string_view text, size_t start, size_t end) {
    if (start >= end)
        return std::nullopt;
    size_t pos = 0;
    size_t from = 0;
    for (size_t index = 0; index < end; ++index) {
        if (pos >= text.size())
            return std::nullopt;
        if (index == start)
            from = pos;
        pos += g_utf8_skip[static_cast<unsigned char>(text[pos])];
    }
    if (pos > text.size())
        return std::nullopt;
    return std::string(text.substr(from, pos - from));
}

bool isValidUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string repairedUtf8(std::string_view text) {
    if (isValidUtf8(text))
        return std::string(text);
    g_autofree gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    return repaired ? std::string(repaired) : std::string();
}

std::string_view withoutCutCharacter(std::string_view text) {
    // A lead byte says how many bytes its character takes; at most three
    // continuation bytes can follow one at the end.
    for (size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        return length > back ? text.substr(0, text.size() - back) : text;
    }
    return text;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

bool equalsIgnoringCaseUnicode(std::string_view a, std::string_view b) {
    if (!isValidUtf8(a) || !isValidUtf8(b))
        return a == b;
    g_autofree gchar* fa = g_utf8_casefold(a.data(), static_cast<gssize>(a.size()));
    g_autofree gchar* fb = g_utf8_casefold(b.data(), static_cast<gssize>(b.size()));
    return g_strcmp0(fa, fb) == 0;
}
