#include "backend/window_address_report.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace {

TEST(WindowAddressReport, TheExcerptEscapesWhatCouldSteerATerminal) {
    struct Case {
        std::string bytes;
        size_t characters;
        std::string shown;
    } cases[] = {
        {"http://127.0.0.1:1/", 200, R"("http://127.0.0.1:1/")"},
        {"a\nb\tc\r", 200, R"("a\nb\tc\r")"},
        {"\x1b[2Jred\x07\x7f", 200, R"("\x1b[2Jred\x07\x7f")"},
        {std::string("nul\0here", 8), 200, R"("nul\x00here")"},
        {"say \"hi\" \\o/", 200, R"("say \"hi\" \\o/")"},
        // Kept: text of any script. Escaped: C1 controls, line and paragraph
        // separators, direction overrides and isolates.
        {"é☃😀", 200, "\"é☃😀\""},
        {"\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\xe2\x81\xa6", 200, R"("\u0085\u2028\u2029\u202e\u2066")"},
        // No UTF-8: stray, overlong, surrogate, out of range and cut sequences byte by byte.
        {"\xff\xc0\xaf", 200, R"("\xff\xc0\xaf")"},
        {"\xe0\x80\xaf", 200, R"("\xe0\x80\xaf")"},
        {"\xed\xa0\x80", 200, R"("\xed\xa0\x80")"},
        {"\xf5\x80\x80\x80", 200, R"("\xf5\x80\x80\x80")"},
        {"ok\xe2\x98", 200, R"("ok\xe2\x98")"},
        // Characters are counted, not bytes; more than shown is marked.
        {"abcdef", 3, R"("abc"...)"},
        {"abc", 3, R"("abc")"},
        {"ééé", 2, "\"éé\"..."},
        {"\n\n\n", 2, R"("\n\n"...)"},
        {"", 3, R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(quotedExcerpt(c.bytes, c.characters), c.shown);
    }
}

TEST(WindowAddressReport, TheFileIsDescribedBoundedAndWithoutWaiting) {
    TempFolder temp;
    const std::string path = temp / "window_url.txt";
    const std::string emoji = "😀";
    auto repeat = [](const std::string& unit, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    struct Case {
        const char* name;
        std::optional<std::string> content;  // the file's, when one is written
        void (*plant)(const std::string& path);  // what else stands there
        std::string said;
    } cases[] = {
        {"nothing", std::nullopt, nullptr, "does not exist"},
        {"an empty file", "", nullptr, "is empty"},
        {"a folder", std::nullopt, [](const std::string& p) { std::filesystem::create_directory(p); },
         "is not a regular file"},
        {"a FIFO", std::nullopt, [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "is not a regular file"},
        {"a foreign address", " http://example.com/\n", nullptr, R"(holds 21 bytes: " http://example.com/\n")"},
        {"a huge file", std::string(5 << 20, 'a'), nullptr,
         "holds 5242880 bytes: \"" + std::string(200, 'a') + "\"..."},
        // The 200 characters take all the bytes read: the file's size tells that more followed.
        {"long characters", repeat(emoji, 201), nullptr, "holds 804 bytes: \"" + repeat(emoji, 200) + "\"..."},
        {"exactly enough", repeat(emoji, 200), nullptr, "holds 800 bytes: \"" + repeat(emoji, 200) + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        if (c.content)
            temp.write("window_url.txt", *c.content);
        if (c.plant)
            c.plant(path);
        auto said = std::async(std::launch::async, [&] { return describeWindowAddressFile(path); });
        ASSERT_EQ(said.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited on what stands there";
        EXPECT_EQ(said.get(), c.said);
    }
}

} // namespace
