#include "permissions/tool_process.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(ToolProcess, CollectsOnlyTheAskedStream) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "echo out; echo err >&2"};
    EXPECT_EQ(runToolCollecting(argv, CollectedStream::Output, 10), "out\n");
    EXPECT_EQ(runToolCollecting(argv, CollectedStream::Error, 10), "err\n");
}

TEST(ToolProcess, ArgumentsArriveUnchanged) {
    const std::string tricky = "it's a \"quoted\" \\ path $(x) `y`";
    auto echoed = runToolCollecting({"/usr/bin/printf", "%s", tricky}, CollectedStream::Output, 10);
    EXPECT_EQ(echoed, tricky);
}

TEST(ToolProcess, AProgramThatCannotStartGivesNothing) {
    EXPECT_EQ(runToolCollecting({"/nonexistent/tool"}, CollectedStream::Error, 10), std::nullopt);
    EXPECT_EQ(runToolCollecting({}, CollectedStream::Error, 10), std::nullopt);
    EXPECT_FALSE(runToolPumpingMainContext({"/nonexistent/tool"}, 1, 0.25));
}

TEST(ToolProcess, AHungProgramIsKilledAtTheLimitKeepingWhatItWrote) {
    auto collected = runToolCollecting({"/bin/sh", "-c", "echo early >&2; exec sleep 600"}, CollectedStream::Error, 0.3);
    EXPECT_EQ(collected, "early\n");
}

TEST(ToolProcess, PumpedWaitRunsTheMainContextAndEndsWithTheProgram) {
    int dispatched = 0;
    guint timer = g_timeout_add(
        20, [](gpointer data) { return ++*static_cast<int*>(data) < 1000 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        &dispatched);
    double started = monotonicNow();
    EXPECT_TRUE(runToolPumpingMainContext({"/bin/sh", "-c", "sleep 0.3"}, 30, 0.25));
    double took = monotonicNow() - started;
    g_source_remove(timer);
    EXPECT_GT(dispatched, 2) << "main-context sources ran during the wait";
    EXPECT_LT(took, 20) << "the wait ended with the program, not at the limit";
}

TEST(ToolProcess, PumpedWaitTerminatesAProgramStillRunningAtTheLimit) {
    TempFolder temp;
    std::string marker = temp / "terminated";
    std::string script = "trap 'echo term > " + marker + "; exit 0' TERM; while :; do sleep 0.05; done";
    EXPECT_TRUE(runToolPumpingMainContext({"/bin/sh", "-c", script}, 0.3, 0.1));
    double deadline = monotonicNow() + 10;
    while (!pathExists(marker) && monotonicNow() < deadline)
        g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    EXPECT_TRUE(pathExists(marker));
}

} // namespace
