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

} // namespace
