#include "backend/orphan_guard.h"
#include "backend_process_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using OrphanGuard = BackendProcessTest;

constexpr double kGrace = 0.5;

// Closing the guard's pipe is what the shell's death does to it.
TEST_F(OrphanGuard, ShellGoneEndsTheBackendGroup) {
    struct Case {
        const char* body;
        int signal;
        double within;
    } cases[] = {
        {"exec sleep 30", SIGTERM, 0.4},                       // honours SIGTERM: ends at once
        {"trap '' TERM; exec sleep 30", SIGKILL, kGrace + 1.0},  // ignores it: killed after the grace
    };
    for (const Case& c : cases) {
        auto child = start(script("backend", c.body));
        ASSERT_TRUE(child);
        EXPECT_EQ(getpgid(child->pid()), child->pid()) << "a process group of its own";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int guard = startOrphanGuard(child->pid(), kGrace);
        ASSERT_GE(guard, 0);
        EXPECT_TRUE(child->isRunning());
        close(guard);
        EXPECT_TRUE(child->waitForExit(c.within)) << c.body;
        EXPECT_EQ(child->termination(), endedBySignal(c.signal)) << c.body;
    }
}

TEST_F(OrphanGuard, AlsoEndsWhatTheBackendStarted) {
    std::string pidFile = temp / "grandchild.pid";
    auto child = start(script("backend", "trap '' TERM; sleep 30 & echo $! > " + pidFile + "; wait"));
    ASSERT_TRUE(child);
    pid_t grandchild = 0;
    for (int i = 0; i < 50 && grandchild <= 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        grandchild = std::atoi(readWholeFile(pidFile).value_or("0").c_str());
    }
    ASSERT_GT(grandchild, 0);
    int guard = startOrphanGuard(child->pid(), kGrace);
    close(guard);
    EXPECT_TRUE(child->waitForExit(kGrace + 1.0));
    // Not our child: gone, or a zombie of its new parent. The group's SIGKILL
    // reaches both at once, but the grandchild may die a moment after.
    auto ended = [&] {
        std::string state = readWholeFile("/proc/" + std::to_string(grandchild) + "/stat").value_or("");
        return state.empty() || state.find(") Z ") != std::string::npos;
    };
    for (int i = 0; i < 100 && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended());
}

TEST_F(OrphanGuard, DismissedGuardLeavesTheBackendAlone) {
    auto child = start(script("backend", "trap '' TERM; exec sleep 30"));
    ASSERT_TRUE(child);
    dismissOrphanGuard(startOrphanGuard(child->pid(), kGrace));
    EXPECT_FALSE(child->waitForExit(kGrace + 0.5));
    kill(child->pid(), SIGKILL);
    child->waitUntilExit();
}

} // namespace
