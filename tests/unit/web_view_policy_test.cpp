#include "shell/web_view_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(WebViewPolicy, OnlyPlainHttpOnTheLoopbackAddressIsLocal) {
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://127.0.0.1:8769/", true},
        {"http://127.0.0.1:1/", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1:8769/timeline?day=today#now", true},
        {"http://127.0.0.1:8769/search?q=100%", true},   // the backend's own pages with a stray "%"
        {"http://127.0.0.1:8769/a%zz", true},
        {"http://127.0.0.1:8769/?x=%00", true},
        {"http://user:secret@127.0.0.1:8769/", false},
        {"http://127.0.0.1:1@localhost:8769/", false},
        {"https://127.0.0.1:8769/", false},
        {"http://localhost:8769/", false},
        {"http://[::1]:8769/", false},
        {"http://127.0.0.2:8769/", false},
        {"http://example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1:8769@example.com/", false},   // the loopback text is only the user name
        {"http://127.0.0.1%2F@example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"127.0.0.1:8769", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalAppURL(c.url), c.local) << c.url;
}

TEST(WebViewPolicy, LocalAboutBlobAndDataUrlsStayInTheWebView) {
    struct Case {
        const char* url;
        bool stays;
    } cases[] = {
        {"http://127.0.0.1:8769/", true},
        {"about:blank", true},
        {"ABOUT:blank", true},
        {"blob:http://127.0.0.1:8769/5a0c-11", true},
        {"data:text/html,<p>hi</p>", true},
        {"Data:text/plain,hi", true},
        {"https://127.0.0.1:8769/", false},
        {"http://localhost/", false},
        {"mailto:someone@example.com", false},
        {"file:///tmp/x", false},
        {"javascript:alert(1)", false},
        {"aboutx:blank", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(navigationStaysInWebView(c.url), c.stays) << c.url;
}

TEST(WebViewPolicy, OnlyAUserActionHandsAnAddressToTheBrowser) {
    using Outcome = NavigationOutcome;
    struct Case {
        const char* url;
        bool userAction;
        Outcome outcome;
    } cases[] = {
        {"http://127.0.0.1:8769/timeline", false, Outcome::load},
        {"http://127.0.0.1:8769/timeline", true, Outcome::load},
        {"data:text/html,<p>hi</p>", false, Outcome::load},
        {"about:blank", false, Outcome::load},
        {"http://example.com/", true, Outcome::handOver},
        {"mailto:someone@example.com", true, Outcome::handOver},
        {"http://127.0.0.1:1@other.host/", true, Outcome::handOver},
        // A page that loads, redirects or frames another site on its own.
        {"http://example.com/", false, Outcome::refuse},
        {"https://127.0.0.1:8769/", false, Outcome::refuse},
        {"http://127.0.0.1:1@other.host/", false, Outcome::refuse},
        {"", false, Outcome::refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(navigationOutcome(c.url, c.userAction), c.outcome) << c.url << " user=" << c.userAction;
}

TEST(WebViewPolicy, AttachmentInAnyLetterCaseMakesADownload) {
    struct Case {
        std::optional<std::string> header;
        bool download;
    } cases[] = {
        {std::nullopt, false},
        {"", false},
        {"inline", false},
        {"inline; filename=report.pdf", false},
        {"attachment", true},
        {"ATTACHMENT; filename=report.csv", true},
        {"Attachment;filename*=UTF-8''b%C3%A4r.txt", true},
        {"  attachment", true},
        {"attach", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDownloadResponse(c.header), c.download) << c.header.value_or("(none)");
}

} // namespace
