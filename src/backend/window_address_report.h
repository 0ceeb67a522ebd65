// What the window address file holds, for the line that says why no window
// opened: bounded and with control characters escaped, so a huge or hostile
// file neither floods the log nor steers the terminal it is read on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most this many characters of the file are shown.
inline constexpr size_t kShownAddressCharacters = 200;

// The first `characters` characters of `bytes` in double quotes: printable
// text as it is, a backslash and a quote escaped, line breaks and tabs as
// \n, \r and \t, other control characters (also DEL, C1 and the Unicode
// line, paragraph and direction controls) as \xHH or \uHHHH, and each byte
// that is no UTF-8 as \xHH; "..." after the quotes when more followed.
std::string quotedExcerpt(std::string_view bytes, size_t characters);

// "does not exist", "is not a regular file", "cannot be read", "is empty",
// or "holds N bytes: " and the quoted excerpt of its beginning. Reads no
// more than the excerpt needs, and never waits on what stands at the path.
std::string describeWindowAddressFile(const std::string& path);
