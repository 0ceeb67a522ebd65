#include "util/text.h"

#include <gtest/gtest.h>

namespace {

// Accessibility offsets count characters; the text holds them as UTF-8.
TEST(CodePointRange, CountsCharactersNotBytes) {
    const std::string text = "a\u00e4\u20ac\U0001F600z"; // 1, 2, 3 and 4 bytes, then 1
    struct Case {
        size_t start, end;
        std::optional<std::string> range;
    } cases[] = {
        {0, 1, "a"},
        {1, 3, "\u00e4\u20ac"},
        {3, 5, "\U0001F600z"},
        {0, 5, text},
        {4, 6, std::nullopt}, // past the end
        {5, 6, std::nullopt},
        {2, 2, std::nullopt}, // empty
        {3, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        EXPECT_EQ(codePointRange(text, c.start, c.end), c.range);
    }
}

TEST(CodePointRange, ACutLastCharacterIsNotPassedOn) {
    EXPECT_EQ(codePointRange("ab\xe2\x82", 2, 3), std::nullopt);
}

TEST(Utf8Repair, BadBytesBecomeReplacementCharactersAndTheRestStays) {
    struct Case {
        std::string text;
        std::string repaired;
    } cases[] = {
        {"plain", "plain"},
        {"Bad \xff\xfe title", "Bad \uFFFD\uFFFD title"},
        {"\xe2\x82 mid", "\uFFFD\uFFFD mid"}, // each bad byte
        {"\u00e9t\u00e9", "\u00e9t\u00e9"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(repairedUtf8(c.text), c.repaired) << c.text;
}

TEST(Utf8Repair, OnlyACharacterCutAtTheEndIsDropped) {
    struct Case {
        std::string text;
        std::string kept;
    } cases[] = {
        {"ab\xe2\x82", "ab"},          // a three-byte character cut after two
        {"ab\xe2\x82\xac", "ab\u20ac"}, // whole
        {"a\xf0\x9f\x98", "a"},        // a four-byte one cut after three
        {"a\U0001F600", "a\U0001F600"},
        {"\xc3", ""},
        {"abc", "abc"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutCutCharacter(c.text), c.kept) << c.text;
}

} // namespace
