// Small text helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <optional>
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

// The text with every invalid byte sequence replaced by U+FFFD, so a text
// with a few bad bytes keeps the rest.
std::string repairedUtf8(std::string_view text);

// The text without a character cut off at its end (a value read up to a
// bound ends wherever the bound fell).
std::string_view withoutCutCharacter(std::string_view text);

// The characters (code points) from `start` up to `end` of valid UTF-8
// text; nullopt when the range is empty or the text shorter.
std::optional<std::string> codePointRange(std::string_view text, size_t start, size_t end);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Unicode-aware case-insensitive comparison (the platform's caseInsensitiveCompare).
bool equalsIgnoringCaseUnicode(std::string_view a, std::string_view b);
