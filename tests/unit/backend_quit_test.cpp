#include "backend/backend_quit.h"
#include "backend_process_fixture.h"
#include "http_request_recorder.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using BackendQuit = BackendProcessTest;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(BackendQuit, BaseAddressComesFromTheRecordedFileWithOneFinalSlash) {
    struct Case {
        std::optional<std::string> file;
        const char* recorded;
        const char* quit;
    } cases[] = {
        {std::nullopt, "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string(" http://127.0.0.1:9123\n"), "http://127.0.0.1:9123", "http://127.0.0.1:9123/api/app/quit"},
        {std::string("http://127.0.0.1:9123/"), "http://127.0.0.1:9123/", "http://127.0.0.1:9123/api/app/quit"},
        // Only the port of the recorded address is used: never its path or query.
        {std::string("http://127.0.0.1:9123/base"), "http://127.0.0.1:9123/base", "http://127.0.0.1:9123/api/app/quit"},
        {std::string("http://127.0.0.1:9123/other/endpoint?x="), "http://127.0.0.1:9123/other/endpoint?x=",
         "http://127.0.0.1:9123/api/app/quit"},
        {std::string("http://127.0.0.1:9123/search?q=100%"), "http://127.0.0.1:9123/search?q=100%",
         "http://127.0.0.1:9123/api/app/quit"},
        // Another host behind the loopback text, or user information: the default.
        {std::string("http://127.0.0.1:1@localhost:9123/"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string("http://127.0.0.1:1@other.host/"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string("http://127.0.0.1:5\\@other.host/"), "http://127.0.0.1:5\\@other.host/", ""},
        {std::string("http://localhost:9123/"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string("https://127.0.0.1:9123/"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string(" \n"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
        {std::string("\xff http://127.0.0.1:1/"), "http://127.0.0.1:8769/", "http://127.0.0.1:8769/api/app/quit"},
    };
    for (const Case& c : cases) {
        removeFile(helperState() + "/backend_url.txt");
        if (c.file)
            recordBackendUrl(*c.file);
        EXPECT_EQ(recordedBackendUrl(), c.recorded) << c.file.value_or("(none)");
        EXPECT_EQ(backendQuitUrl(), c.quit) << c.file.value_or("(none)");
    }
}

TEST_F(BackendQuit, IsSentOncePerProcessAsAnEmptyPost) {
    HttpRequestRecorder server;
    recordBackendUrl("http://127.0.0.1:" + std::to_string(server.port()));
    double before = monotonicNow();
    requestBackendQuit();
    double stamped = g_quit_requested_at;
    requestBackendQuit();
    // On the monotonic clock, which the wall clock's steps do not move.
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, monotonicNow());
    EXPECT_EQ(g_quit_requested_at, stamped);  // never reset by the second call

    auto requests = server.waitFor(1, 5.0);
    ASSERT_EQ(requests.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(requests[0].rfind("POST /api/app/quit HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-Length: 0\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("Content-Type"), std::string::npos) << requests[0];
}

TEST_F(BackendQuit, AnInvalidAddressSendsNothingButCountsAsRequested) {
    HttpRequestRecorder server;
    recordBackendUrl("http://127.0.0.1:notaport/");
    requestBackendQuit();
    EXPECT_GT(g_quit_requested_at, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BackendQuit, ShutdownWithoutABackendReturnsAtOnceWithoutARequest) {
    auto start = std::chrono::steady_clock::now();
    shutdownBackendWithin(backend, 5.0);
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(g_quit_requested_at, 0);
}

TEST_F(BackendQuit, ShutdownReturnsSoonAfterTheBackendEndsByItself) {
    HttpRequestRecorder server;
    recordBackendUrl(server.baseUrl());
    startBackend("exec sleep 0.3");
    auto start = std::chrono::steady_clock::now();
    shutdownBackendWithin(backend, 5.0);
    double took = secondsSince(start);
    EXPECT_GT(took, 0.2);
    EXPECT_LT(took, 1.5);
    EXPECT_FALSE(backend.child->isRunning());
    EXPECT_EQ(backend.child->termination(), exitedWith(0));  // it ended by itself, not by SIGTERM
    EXPECT_EQ(server.waitFor(1, 3.0).size(), 1u);
}

TEST_F(BackendQuit, ShutdownTerminatesABackendThatStaysAfterTheWait) {
    HttpRequestRecorder server;
    recordBackendUrl(server.baseUrl());
    startBackend("exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    shutdownBackendWithin(backend, 0.5);
    EXPECT_GT(secondsSince(start), 0.45);
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_FALSE(backend.child->isRunning());
    EXPECT_EQ(backend.child->termination(), endedBySignal(SIGTERM));
}

TEST_F(BackendQuit, EarlierRequestIsNotRepeatedNorItsGraceRestarted) {
    HttpRequestRecorder server;
    recordBackendUrl(server.baseUrl());
    requestBackendQuit();
    double first = g_quit_requested_at;
    startBackend("exec sleep 30");
    shutdownBackendWithin(backend, 0.3);
    EXPECT_EQ(g_quit_requested_at, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
