// Small text helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// White space and line breaks at both ends removed (ASCII and the Unicode
// line and paragraph separators, as the platform's trimming does).
std::string trimWhitespace(std::string_view text);

// Length in UTF-16 code units of valid UTF-8 text.
size_t utf16Length(std::string_view text);

// The first `units` UTF-16 code units of the text, never cutting a code point.
std::string utf16Prefix(std::string_view text, size_t units);

bool isValidUtf8(std::string_view text);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Unicode-aware case-insensitive comparison (the platform's caseInsensitiveCompare).
bool equalsIgnoringCaseUnicode(std::string_view a, std::string_view b);
