#include "util/web_address.h"

#include <gtest/gtest.h>

namespace {

// How every address the shell reads or follows is classified: local (the web
// view keeps it), recorded (an address file may name it) and the base its quit
// request is built from.
TEST(WebAddress, OneReadingForEveryAddress) {
    struct Case {
        const char* text;
        bool local;
        bool recorded;
        const char* base;
    } cases[] = {
        {"http://127.0.0.1:8769/", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:9123", true, true, "http://127.0.0.1:9123/"},
        {"http://127.0.0.1:1/", true, true, "http://127.0.0.1:1/"},
        {"http://127.0.0.1/", true, false, "http://127.0.0.1:80/"},
        {"http://127.0.0.1:/", true, true, "http://127.0.0.1:80/"},
        {"HTTP://127.0.0.1:5/", true, false, "http://127.0.0.1:5/"},
        // A path, query or fragment never reaches the base.
        {"http://127.0.0.1:9123/base", true, true, "http://127.0.0.1:9123/"},
        {"http://127.0.0.1:9123/other/endpoint?x=", true, true, "http://127.0.0.1:9123/"},
        {"http://127.0.0.1:8769/timeline?day=today#now", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:8769#@other.host/", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:8769?@other.host/", true, true, "http://127.0.0.1:8769/"},
        // Stray "%" signs are plain characters, as in the web view.
        {"http://127.0.0.1:8769/search?q=100%", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:8769/a%zz", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:8769/?x=%00", true, true, "http://127.0.0.1:8769/"},
        {"http://127.0.0.1:8769/#%", true, true, "http://127.0.0.1:8769/"},
        // The loopback text is only user information: another host.
        {"http://127.0.0.1:1@localhost:8769/", false, false, ""},
        {"http://127.0.0.1:1@other.host/", false, false, ""},
        {"http://127.0.0.1:8769@other.host/", false, false, ""},
        {"http://127.0.0.1%2F@example.com/", false, false, ""},
        {"http://127.0.0.1:8769%2f@x/", false, false, ""},
        // User information on the loopback host itself is not the backend either.
        {"http://user:secret@127.0.0.1:8769/", false, false, ""},
        {"http://@127.0.0.1:8769/", false, false, ""},
        // Other names of this machine, other schemes, other hosts.
        {"https://127.0.0.1:8769/", false, false, ""},
        {"http://localhost:8769/", false, false, ""},
        {"http://[::1]:8769/", false, false, ""},
        {"http://127.0.0.2:8769/", false, false, ""},
        {"http://127.1:8769/", false, false, ""},
        {"http://127.0.0.1.example.com/", false, false, ""},
        {"http://127.0.0.1.:8769/", false, false, ""},
        {"http://example.com/", false, false, ""},
        {"ftp://127.0.0.1/", false, false, ""},
        {"file:///etc/passwd", false, false, ""},
        {"http:/127.0.0.1:5/", false, false, ""},
        {"about:blank", false, false, ""},
        // Texts other readers split differently, and texts that are no address.
        {"http://127.0.0.1:5\\@other.host/", false, false, ""},
        {"http://127.0.0.1:8769/ x", false, false, ""},
        {"http://127.0.0.1\n.other.host:8769/", false, false, ""},
        {"http://127.0.0.1:8769\t@other.host/", false, false, ""},
        {"http://127.0.0.1:notaport/", false, false, ""},
        {"http://127.0.0.1:65536/", false, false, ""},
        {"http://127.0.0.1:8769:80/", false, false, ""},
        {"127.0.0.1:8769", false, false, ""},
        {"not a url", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLocalBackendAddress(c.text), c.local) << c.text;
        EXPECT_EQ(isRecordedLoopbackAddress(c.text), c.recorded) << c.text;
        EXPECT_EQ(loopbackBaseAddress(c.text), c.base) << c.text;
    }
}

TEST(WebAddress, PartsOfAParsedAddress) {
    auto address = parseWebAddress("http://127.0.0.1:1@localhost:8769/x");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->scheme, "http");
    EXPECT_EQ(address->host, "localhost");
    EXPECT_EQ(address->port, 8769);
    EXPECT_TRUE(address->hasUserInfo);

    address = parseWebAddress("mailto:someone@example.com");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->scheme, "mailto");
    EXPECT_EQ(address->host, "");
    EXPECT_EQ(address->port, -1);
    EXPECT_FALSE(address->hasUserInfo);

    EXPECT_FALSE(parseWebAddress("relative/path"));
}

} // namespace
