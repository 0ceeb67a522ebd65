#include "backend/supervision_loop.h"
#include "backend_process_fixture.h"
#include "core/context_events.h"
#include "core/main_loop.h"
#include "core/data_locations.h"
#include "http_request_recorder.h"
#include "support/memory_desktop.h"
#include "util/clock.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

namespace {

// The loop without a delegate (no display), on the in-memory desktop.
class SupervisionLoop : public BackendProcessTest {
protected:
    void SetUp() override {
        BackendProcessTest::SetUp();
        setDesktopInspection(&desktop);
        forgetHeadlessWindowAddressForTesting();
        recordBackendUrl(server.baseUrl());
        frontmost = localFrontmostPath();
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        g_context_dirty = 0;
        BackendProcessTest::TearDown();
    }

    int supervise(double* seconds = nullptr) {
        auto start = std::chrono::steady_clock::now();
        int status = superviseBackend(backend, frontmost);
        if (seconds)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return status;
    }

    MemoryDesktop desktop{Json::object()};
    HttpRequestRecorder server;
    std::string frontmost;
};

TEST_F(SupervisionLoop, EndsWithTheStatusOfABackendThatExitsByItself) {
    startBackend("sleep 0.6; exit 3");
    double took = 0;
    EXPECT_EQ(supervise(&took), 3);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(server.requests().empty());  // nothing to ask: it ended by itself
}

TEST_F(SupervisionLoop, CrashStatusIsTheSignalNumber) {
    startBackend("sleep 0.3; kill -ABRT $$");
    EXPECT_EQ(supervise(), SIGABRT);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SupervisionLoop, ALostStatusEndsTheShellWithOneAndSaysSo) {
    startBackend("exit 0");
    ASSERT_EQ(waitpid(backend.child->pid(), nullptr, 0), backend.child->pid());  // reaped behind its back
    testing::internal::CaptureStderr();
    EXPECT_EQ(supervise(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TockWise backend ended with an unknown status\n");
}

TEST_F(SupervisionLoop, FirstPassWritesASnapshotAndClearsTheDirtyFlag) {
    startBackend("sleep 0.4");
    g_context_dirty = 1;
    supervise();
    auto text = readWholeFile(frontmost);
    ASSERT_TRUE(text);
    Json snapshot = Json::parse(*text, nullptr, false);
    EXPECT_EQ(snapshot.value("permission_phase", ""), "running");
    EXPECT_EQ(g_context_dirty, 0);
}

TEST_F(SupervisionLoop, AdoptsTheFirstValidWindowAddressOnly) {
    removeFile(windowUrlPath());
    startBackend("sleep 0.6; printf 'http://example.com/' > '" + helperState() +
                 "/window_url.txt'; sleep 0.6; printf '  http://127.0.0.1:4321/\\n' > '" + helperState() +
                 "/window_url.txt'; sleep 0.6; printf 'http://127.0.0.1:9999/' > '" + helperState() +
                 "/window_url.txt'; sleep 0.6");
    supervise();
    EXPECT_EQ(storedWindowAddress(), "http://127.0.0.1:4321/");
}

// No address after the wait: the log says, once, what the file held; the
// loop keeps looking. An address in time says nothing.
TEST_F(SupervisionLoop, SaysOnceWhatTheAddressFileHeldWhenNoAddressCame) {
    const std::string file = windowUrlPath();
    const std::string line = "TockWise has no window address after 10 s: " + file + " ";
    struct Case {
        const char* name;
        std::string body;
        std::string said;
    } cases[] = {
        {"never written", "sleep 1.5", line + "does not exist\n"},
        {"a foreign address", "printf 'http://example.com/\\033[2J' > '" + file + "'; sleep 1.5",
         line + R"(holds 23 bytes: "http://example.com/\x1b[2J")" + "\n"},
        {"an address in time", "sleep 0.3; printf 'http://127.0.0.1:4321/' > '" + file + "'; sleep 1.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetHeadlessWindowAddressForTesting();
        removeFile(file);
        startBackend(c.body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(supervise(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

TEST_F(SupervisionLoop, StopSignalAsksToQuitThenTerminatesAfterOneSecond) {
    startBackend("exec sleep 30");
    g_stop = 1;
    double took = 0;
    EXPECT_EQ(supervise(&took), SIGTERM);
    EXPECT_GT(took, fixedWait(1.0) * 0.9);
    EXPECT_LT(took, fixedWait(1.0) + 1.5);
    EXPECT_EQ(server.waitFor(1, 3.0).size(), 1u);
}

// The session's end (SIGHUP) is a terminate request: the quit request, up to
// 5 s for the backend, and status 0.
TEST_F(SupervisionLoop, SessionEndGivesTheBackendFiveSecondsAndEndsWithZero) {
    startBackend("exec sleep 30");
    g_stop = 1;
    g_terminate_requested = 1;
    double took = 0;
    EXPECT_EQ(supervise(&took), 0);
    EXPECT_GT(took, fixedWait(5.0) * 0.98);
    EXPECT_LT(took, fixedWait(5.0) + 2.0);
    EXPECT_FALSE(backend.child->isRunning());
    EXPECT_EQ(backend.child->termination(), endedBySignal(SIGTERM));
    EXPECT_EQ(server.waitFor(1, 3.0).size(), 1u);
}

TEST_F(SupervisionLoop, SessionEndAfterACloseSendsNoSecondRequest) {
    startBackend("sleep 0.5");
    requestBackendQuit();
    ASSERT_EQ(server.waitFor(1, 3.0).size(), 1u);
    g_stop = 1;
    g_terminate_requested = 1;
    double took = 0;
    EXPECT_EQ(supervise(&took), 0);
    EXPECT_LT(took, 2.0);  // it ended by itself within the bound
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SupervisionLoop, QuitGraceEndsTheLoopAndTerminatesWithoutASecondRequest) {
    startBackend("exec sleep 30");
    requestBackendQuit();
    ASSERT_EQ(server.waitFor(1, 3.0).size(), 1u);
    EXPECT_EQ(supervise(), SIGTERM);
    double sinceRequest = monotonicNow() - g_quit_requested_at;
    EXPECT_GT(sinceRequest, fixedWait(kQuitGraceSeconds));
    EXPECT_LT(sinceRequest, fixedWait(kQuitGraceSeconds) + 1.5);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The close from the window comes while the loop runs: the grace is counted
// from that request, and the backend that ignores it is terminated after it.
TEST_F(SupervisionLoop, AQuitRequestedWhileSupervisingEndsItAfterTheGrace) {
    startBackend("exec sleep 30");
    bool asked = false;
    StateWatch closeClicked({.dueIn = [&]() -> std::optional<double> {
                                 if (asked)
                                     return std::nullopt;
                                 return 0.0;
                             },
                             .onDue =
                                 [&] {
                                     asked = true;
                                     requestBackendQuit();
                                     return false;
                                 }});
    EXPECT_EQ(supervise(), SIGTERM);
    EXPECT_TRUE(asked);
    EXPECT_GT(monotonicNow() - g_quit_requested_at, fixedWait(kQuitGraceSeconds));
    EXPECT_EQ(server.waitFor(1, 3.0).size(), 1u);
}

// A backend that ends while a snapshot serves pending events ends the
// supervision as well, with its own status.
TEST_F(SupervisionLoop, ABackendThatEndsDuringASnapshotEndsTheSupervisionWithItsStatus) {
    startBackend("exec sleep 30");
    bool ended = false;
    desktop.duringRead = [&] {
        if (ended)
            return;
        ended = true;
        kill(backend.child->pid(), SIGKILL);
    };
    desktop.load({{"trusted", true},
                  {"frontmost", 4242},
                  {"apps", {{{"pid", 4242}, {"name", "Mail"}, {"element", {{"AXMainWindow", {{"AXRole", "AXWindow"}}}}}}}}});
    EXPECT_EQ(supervise(), SIGKILL);
    EXPECT_TRUE(ended);
}

} // namespace
