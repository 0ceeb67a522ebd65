#include "backend/loopback_post.h"
#include "loopback_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// What the listener does with the one connection it takes.
enum class Server { Answers, ClosesUnanswered, NeverAnswers, AnswersAndStaysOpen };

class OneConnectionServer {
public:
    explicit OneConnectionServer(Server behaviour) : listener_(true) {
        thread_ = std::thread([this, behaviour] { serve(behaviour); });
    }
    ~OneConnectionServer() { thread_.join(); }
    int port() const { return listener_.port; }
    const std::string& request() const { return request_; }

private:
    void serve(Server behaviour) {
        int connection = listener_.acceptWithin(3000);
        if (connection < 0)
            return;
        request_ = readRequestHead(connection);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
        if (behaviour == Server::Answers || behaviour == Server::AnswersAndStaysOpen)
            (void)!write(connection, reply.data(), reply.size());
        if (behaviour == Server::NeverAnswers || behaviour == Server::AnswersAndStaysOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        close(connection);
    }

    LoopbackSocket listener_;
    std::string request_;
    std::thread thread_;
};

TEST(LoopbackPost, TellsAnAnswerFromNoneAndNeverWaitsPastItsTime) {
    struct Case {
        Server server;
        bool answered;
    } cases[] = {
        {Server::Answers, true},
        {Server::ClosesUnanswered, false},
        {Server::NeverAnswers, false},
        // The reply is read to the end, which a server that keeps the
        // connection open despite the request marks only with its time.
        {Server::AnswersAndStaysOpen, true},
    };
    constexpr int kTimeoutMs = 300;
    for (const Case& c : cases) {
        OneConnectionServer server(c.server);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(postEmptyToLoopback(server.port(), "/api/app/quit", kTimeoutMs), c.answered)
            << static_cast<int>(c.server);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), kTimeoutMs + 500) << static_cast<int>(c.server);
        EXPECT_EQ(server.request(),
                  "POST /api/app/quit HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}

TEST(LoopbackPost, NothingListeningOrNoPortIsNoAnswer) {
    const LoopbackSocket refusing(false);
    for (int port : {static_cast<int>(refusing.port), 0, -1, 65536})
        EXPECT_FALSE(postEmptyToLoopback(port, "/api/app/quit", 300)) << port;
}

} // namespace
