#include "platform/wlroots/sway_ipc.h"

#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SwayIpc, MessagesAreFramedAsTheI3ProtocolHasThem) {
    const std::string message = swayIpcMessage(kSwayGetTree, "{}");
    ASSERT_EQ(message.size(), kSwayIpcHeaderSize + 2);
    EXPECT_EQ(message.substr(0, 6), "i3-ipc");
    auto header = parseSwayIpcHeader(message.data(), message.size());
    ASSERT_TRUE(header);
    EXPECT_EQ((std::pair{header->length, header->type}), (std::pair<uint32_t, uint32_t>{2, kSwayGetTree}));
    EXPECT_EQ(message.substr(kSwayIpcHeaderSize), "{}");

    EXPECT_FALSE(parseSwayIpcHeader(message.data(), kSwayIpcHeaderSize - 1));
    std::string wrongMagic = message;
    wrongMagic[0] = 'j';
    EXPECT_FALSE(parseSwayIpcHeader(wrongMagic.data(), wrongMagic.size()));
}

TEST(SwayIpc, AStreamIsSplitIntoWholeMessagesAsItArrives) {
    std::vector<std::pair<uint32_t, std::string>> got;
    auto collect = [&](uint32_t type, const std::string& payload) { got.emplace_back(type, payload); };
    const std::string third = swayIpcMessage(kSwayWindowEvent, R"({"change":"close"})");
    std::string buffer = swayIpcMessage(kSwayWindowEvent, "a") + swayIpcMessage(kSwaySubscribe, "") +
                         third.substr(0, 9);

    EXPECT_TRUE(takeSwayIpcMessages(buffer, collect));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<uint32_t, std::string>{kSwayWindowEvent, "a"}));
    EXPECT_EQ(got[1], (std::pair<uint32_t, std::string>{kSwaySubscribe, ""}));
    EXPECT_EQ(buffer, third.substr(0, 9)) << "a partial message waits for the rest";

    buffer += third.substr(9);
    EXPECT_TRUE(takeSwayIpcMessages(buffer, collect));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].second, R"({"change":"close"})");
    EXPECT_TRUE(buffer.empty());
}

TEST(SwayIpc, AStreamThatIsNoI3StreamIsGivenUp) {
    auto ignore = [](uint32_t, const std::string&) {};
    std::string garbage = "HTTP/1.1 200 OK\r\n";
    EXPECT_FALSE(takeSwayIpcMessages(garbage, ignore));
    std::string shortGarbage = "i4";
    EXPECT_FALSE(takeSwayIpcMessages(shortGarbage, ignore));
    std::string huge = swayIpcMessage(kSwayWindowEvent, "");
    const uint32_t length = 0xffffffffu;
    std::memcpy(huge.data() + 6, &length, sizeof(length));
    EXPECT_FALSE(takeSwayIpcMessages(huge, ignore));
    std::string beginning = "i3-";
    EXPECT_TRUE(takeSwayIpcMessages(beginning, ignore));
    // A header that announces more than any tree is refused before anything is allocated.
    std::string announced = swayIpcMessage(kSwayWindowEvent, "");
    const uint32_t sixtyFourMiB = 64u << 20;
    std::memcpy(announced.data() + 6, &sixtyFourMiB, sizeof(sixtyFourMiB));
    EXPECT_FALSE(takeSwayIpcMessages(announced, ignore));
}

// A stand-in for sway's socket: answers each request with `reply(type)`
// (nothing at all for nullopt), one connection at a time; after the answer to
// a subscription it sends `events` as window events.
class FakeSway {
public:
    explicit FakeSway(std::function<std::optional<std::string>(uint32_t type)> reply,
                      std::vector<std::string> events = {})
        : path_(folder_ / "sway-ipc.sock"), reply_(std::move(reply)), events_(std::move(events)) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSway() {
        // The shell keeps its connection: sway going away ends it.
        shutdown(client_, SHUT_RDWR);
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    const std::string& path() const { return path_; }
    int connections() const { return connections_; }

private:
    void serve() {
        for (;;) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            ++connections_;
            client_ = client;
            char header[kSwayIpcHeaderSize];
            while (recv(client, header, sizeof(header), MSG_WAITALL) == static_cast<ssize_t>(sizeof(header))) {
                auto parsed = parseSwayIpcHeader(header, sizeof(header));
                std::string payload(parsed ? parsed->length : 0, '\0');
                if (!parsed || (!payload.empty() && recv(client, payload.data(), payload.size(), MSG_WAITALL) !=
                                                        static_cast<ssize_t>(payload.size())))
                    break;
                auto answer = reply_(parsed->type);
                if (!answer)
                    continue;
                if (*answer == "hang up")
                    break;
                std::string message = swayIpcMessage(parsed->type, *answer);
                if (parsed->type == kSwaySubscribe) {
                    for (const std::string& event : events_)
                        message += swayIpcMessage(kSwayWindowEvent, event);
                }
                send(client, message.data(), message.size(), MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    TempFolder folder_;
    std::string path_;
    std::function<std::optional<std::string>(uint32_t)> reply_;
    std::vector<std::string> events_;
    int listener_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<int> client_{-1};
    std::thread thread_;
};

TEST(SwayIpc, ARequestGetsItsReplyOverOneKeptConnection) {
    FakeSway sway([](uint32_t type) { return std::optional<std::string>("tree " + std::to_string(type)); });
    ScopedEnv socketPath("SWAYSOCK", sway.path().c_str());
    SwayIpc ipc;
    EXPECT_EQ(ipc.request(kSwayGetTree), "tree 4");
    EXPECT_EQ(ipc.request(kSwayGetTree), "tree 4");
    EXPECT_EQ(sway.connections(), 1);
}

TEST(SwayIpc, AConnectionSwayEndedIsOpenedAfresh) {
    SwayIpc ipc;
    for (int restart = 0; restart < 2; ++restart) {
        FakeSway sway([](uint32_t) { return std::optional<std::string>("fresh"); });
        ScopedEnv socketPath("SWAYSOCK", sway.path().c_str());
        EXPECT_EQ(ipc.request(kSwayGetTree), "fresh") << "after restart " << restart;
    }
}

TEST(SwayIpc, AConnectionClosedOnARequestIsOpenedAgainOnce) {
    int asked = 0;
    FakeSway sway([&](uint32_t) { return std::optional<std::string>(++asked == 1 ? "hang up" : "answer"); });
    ScopedEnv socketPath("SWAYSOCK", sway.path().c_str());
    SwayIpc ipc;
    EXPECT_EQ(ipc.request(kSwayGetTree), "answer");
    EXPECT_EQ(sway.connections(), 2);
}

TEST(SwayIpc, SilenceOrNoSocketIsNoAnswer) {
    FakeSway silent([](uint32_t) { return std::nullopt; });
    SwayIpc ipc;
    {
        ScopedEnv socketPath("SWAYSOCK", silent.path().c_str());
        EXPECT_FALSE(ipc.request(kSwayGetTree)) << "no reply within the time limit";
        EXPECT_EQ(silent.connections(), 1) << "silence is not asked twice";
    }
    ScopedEnv missing("SWAYSOCK", "/nonexistent/sway-ipc.sock");
    EXPECT_FALSE(ipc.request(kSwayGetTree));
    EXPECT_TRUE(swaySocketNamed());
    ScopedEnv none("SWAYSOCK", "");
    EXPECT_FALSE(swaySocketNamed());
    EXPECT_FALSE(ipc.request(kSwayGetTree));
}

// A stopped sway accepts nothing: once the socket's backlog is full, a
// connection would wait for as long as sway is stopped. Each request and the
// subscription give up instead.
TEST(SwayIpc, ASwayThatAcceptsNothingIsNoAnswer) {
    TempFolder folder;
    const std::string path = folder / "sway-ipc.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ScopedEnv socketPath("SWAYSOCK", path.c_str());
    SwayIpc ipc;
    for (int request = 0; request < 4; ++request)
        EXPECT_FALSE(ipc.request(kSwayGetTree)) << "request " << request;
    EXPECT_FALSE(ipc.watchWindowEvents([](const std::string&) {}));
    close(listener);
}

// What waits on the event socket is told without taking it: the main
// context still hears every event, and then nothing waits.
TEST(SwayIpc, WindowEventsWaitingAreToldWithoutTakingThem) {
    const std::vector<std::string> sent = {R"({"change":"title"})", R"({"change":"focus"})"};
    FakeSway sway([](uint32_t) { return std::optional<std::string>(R"({"success":true})"); }, sent);
    ScopedEnv socketPath("SWAYSOCK", sway.path().c_str());
    SwayIpc ipc;
    EXPECT_TRUE(ipc.windowEventsWaiting().empty()) << "no subscription, nothing to tell";
    std::vector<std::string> heard;
    ASSERT_TRUE(ipc.watchWindowEvents([&](const std::string& payload) { heard.push_back(payload); }));

    // Both events came with the subscription's answer, already read or still on the socket.
    EXPECT_EQ(ipc.windowEventsWaiting(), sent);
    EXPECT_EQ(ipc.windowEventsWaiting(), sent) << "telling takes nothing";
    EXPECT_TRUE(heard.empty());
    // The events are on the socket already: its source is ready now.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(heard, sent);
    EXPECT_TRUE(ipc.windowEventsWaiting().empty());
}

} // namespace
