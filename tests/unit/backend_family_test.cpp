#include "backend/backend_family.h"
#include "backend_process_fixture.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// ---- reading /proc ----

TEST(ProcessEntry, ReadsTheFieldsAfterTheCommandName) {
    const std::string tail = " 0 -1 4194560 10 0 0 0 1 2 0 0 20 0 1 0 98765 8192 100";
    struct Case {
        std::string line;
        std::optional<ProcessEntry> expected;
    } cases[] = {
        {"123 (sleep) S 1 123 123" + tail, ProcessEntry{123, 1, 123, false, 98765}},
        // A name with spaces and parentheses of its own.
        {"77 (a) (b c) Z 5 6 6" + tail, ProcessEntry{77, 5, 6, true, 98765}},
        {"78 (x) X 5 6 6" + tail, ProcessEntry{78, 5, 6, true, 98765}},
        {"", std::nullopt},
        {"123 sleep S 1 123 123" + tail, std::nullopt},
        {"123 (sleep) S 1", std::nullopt},
        {"(sleep) S 1 123 123" + tail, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto entry = processEntryFromStat(c.line);
        ASSERT_EQ(entry.has_value(), c.expected.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->pid, c.expected->pid);
        EXPECT_EQ(entry->parent, c.expected->parent);
        EXPECT_EQ(entry->group, c.expected->group);
        EXPECT_EQ(entry->ended, c.expected->ended);
        EXPECT_EQ(entry->started, c.expected->started);
    }
}

TEST(ProcessEntry, TheTableHoldsThisProcess) {
    auto table = readProcessTable();
    auto self = std::find_if(table.begin(), table.end(), [](const ProcessEntry& e) { return e.pid == getpid(); });
    ASSERT_NE(self, table.end());
    EXPECT_EQ(self->parent, getppid());
    EXPECT_EQ(self->group, getpgrp());
    EXPECT_FALSE(self->ended);
    EXPECT_GT(self->started, 0u);
}

// ---- telling the backend's processes from the shell's others ----

TEST(BackendFamily, HoldsWhatTheBackendStartedAndNothingOfTheShellsOwn) {
    constexpr pid_t init = 1, shell = 100, backend = 200, shellGroup = 100, other = 900;
    const std::vector<ProcessEntry> table = {
        {init, 0, init},
        {shell, init, shellGroup},
        {backend, shell, backend},
        {201, backend, backend},     // its child
        {202, 201, 300},             // a grandchild in a group of its own, below the child
        {203, shell, backend},       // adopted: its parent left, the group stayed
        {204, shell, 204},           // adopted, setsid, inherited the mark
        {205, 204, 204},             //   and what it started
        {206, shell, 206, true},     // adopted, setsid, ended: its mark is gone with its memory
        {207, init, backend},        // in the backend's group wherever it went
        {300, shell, shellGroup},    // the web view's process
        {301, 300, shellGroup},      //   and its helper
        {302, shell, 302},           // a program a link opened, in a session of its own
        {303, shell, shellGroup},    // the orphan guard
        {other, init, other},        // someone else's
        {901, other, other},
    };
    auto carriesMark = [](pid_t pid) { return pid == 204 || pid == 205; };
    auto family = backendFamily(table, shell, backend, carriesMark);
    std::sort(family.begin(), family.end());
    EXPECT_EQ(family, (std::vector<pid_t>{201, 202, 203, 204, 205, 207}));
}

TEST(BackendFamily, ALoopInATableReadWhilePidsWereReusedEnds) {
    const std::vector<ProcessEntry> table = {{100, 1, 100}, {200, 100, 200}, {500, 501, 500}, {501, 500, 501}};
    EXPECT_TRUE(backendFamily(table, 100, 200, [](pid_t) { return false; }).empty());
}

TEST(BackendFamily, WithoutABackendNothingIsListed) {
    const std::vector<ProcessEntry> table = {{100, 1, 100}, {300, 100, 100}};
    EXPECT_TRUE(backendFamily(table, 100, 200, [](pid_t) { return false; }).empty());
}

// ---- the stop, with real processes ----

bool becomes(const std::function<bool()>& state, double seconds) {
    const double deadline = monotonicNow() + seconds;
    while (!state()) {
        if (monotonicNow() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Gone from /proc: not even a zombie is left.
bool gone(pid_t pid) { return !pathExists("/proc/" + std::to_string(pid)); }

std::optional<ProcessEntry> entryOf(pid_t pid) {
    auto line = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    return line ? processEntryFromStat(*line) : std::nullopt;
}

class FamilyStop : public BackendProcessTest {
protected:
    void TearDown() override {
        for (pid_t pid : started)
            kill(pid, SIGKILL);
        BackendProcessTest::TearDown();
    }

    // The pid a script wrote to `name`, once it is there.
    pid_t pidFrom(const std::string& name) {
        pid_t pid = 0;
        becomes([&] { return (pid = std::atoi(readWholeFile(temp / name).value_or("0").c_str())) > 0; }, 5.0);
        if (pid > 0)
            started.push_back(pid);
        return pid;
    }
    // Started as the backend is, with the mark in its environment.
    void startMarkedBackend(const std::string& body) {
        backend.child = start(script("backend", body),
                               {"PATH=/usr/bin:/bin", "TOCKWISE_FRONTMOST_PATH=" + (temp / "frontmost.json")});
    }
    // A command for the backend's script: a helper that records its pid in
    // `name`, may ignore SIGTERM, and sleeps `seconds`.
    std::string helper(const std::string& name, const char* seconds, bool ignoreTerm = false) {
        const std::string program = script(ignoreTerm ? "helper-ignoring-term" : "helper",
                                           std::string(ignoreTerm ? "trap '' TERM\n" : "") +
                                               "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nexec sleep \"$2\"");
        return program + " " + (temp / name) + " " + seconds;
    }

    std::vector<pid_t> started;
};

TEST_F(FamilyStop, EndsTheBackendAndWhatItLeftEachWithinItsGrace) {
    struct Case {
        const char* name;
        std::string start;  // by the backend, which then sleeps
        bool ignoresTerm;
    } cases[] = {
        {"a grandchild whose parent left", "sh -c '" + helper("left", "30") + " &'", false},
        {"a child in a session of its own", "setsid -f " + helper("left", "30"), false},
        {"a grandchild that ignores SIGTERM", "sh -c '" + helper("left", "30", true) + " &'", true},
    };
    const double grace = fixedWait(5.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeFile(temp / "left");
        startMarkedBackend(c.start + "\nexec sleep 30");
        ASSERT_TRUE(backend.child);
        const pid_t left = pidFrom("left");
        ASSERT_GT(left, 0);
        auto begin = std::chrono::steady_clock::now();
        terminateAndReap(*backend.child);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(backend.child->termination(), endedBySignal(SIGTERM));
        EXPECT_TRUE(gone(left)) << "ended and reaped";
        if (c.ignoresTerm) {
            EXPECT_GE(took, grace * 0.95);
            EXPECT_LT(took, grace + 1.0);
        } else {
            EXPECT_LT(took, grace);
        }
    }
}

TEST_F(FamilyStop, WhatABackendLeftWhenItExitedByItselfIsEnded) {
    startMarkedBackend("setsid -f " + helper("left", "30") + "\nsh -c '" + helper("grandchild", "30") + " &'\nexit 4");
    ASSERT_TRUE(backend.child);
    const pid_t left = pidFrom("left");
    const pid_t grandchild = pidFrom("grandchild");
    ASSERT_TRUE(backend.child->waitForExit(5.0));
    ASSERT_FALSE(gone(left));
    ASSERT_FALSE(gone(grandchild));
    terminateAndReap(*backend.child);
    EXPECT_EQ(backend.child->termination(), exitedWith(4));
    EXPECT_TRUE(gone(left));
    EXPECT_TRUE(gone(grandchild));
}

TEST_F(FamilyStop, TheShellsOwnOtherChildrenAreLeftAlone) {
    // Started like a tool or the web view's process: the shell's group, no mark.
    std::string error;
    ChildSpec spec;
    spec.argv = {"/bin/sleep", "30"};
    auto own = startChild(spec, error);
    ASSERT_TRUE(own) << error;
    started.push_back(own->pid());
    startMarkedBackend("exec sleep 30");
    ASSERT_TRUE(backend.child);
    terminateAndReap(*backend.child);
    EXPECT_FALSE(backend.child->isRunning());
    EXPECT_TRUE(own->isRunning());
    terminateAndReap(*own, 1.0);
}

TEST_F(FamilyStop, EndedAdoptedChildrenAreReapedOnlyWhenNoOneElseWaits) {
    // The backend's helper, ended after its parent left: reaped at the first look.
    startMarkedBackend("sh -c '" + helper("helper", "0.1") + " &'\nexec sleep 30");
    ASSERT_TRUE(backend.child);
    const pid_t finished = pidFrom("helper");
    ASSERT_TRUE(becomes([&] { auto e = entryOf(finished); return e && e->ended && e->parent == getpid(); }, 5.0));
    reapEndedOrphans(backend.child->pid());
    EXPECT_TRUE(gone(finished));

    // One of the shell's own group whose parent left (a program a link
    // opened): only once it has stayed unreaped for a while.
    std::string error;
    ChildSpec spec;
    spec.argv = {"/bin/sh", "-c", helper("opened", "0.1") + " &"};
    auto launcher = startChild(spec, error);
    ASSERT_TRUE(launcher) << error;
    launcher->waitUntilExit();
    const pid_t opened = pidFrom("opened");
    ASSERT_TRUE(becomes([&] { auto e = entryOf(opened); return e && e->ended; }, 5.0));
    const double since = monotonicNow();
    reapEndedOrphans(backend.child->pid());
    EXPECT_FALSE(gone(opened));
    EXPECT_TRUE(becomes([&] { reapEndedOrphans(backend.child->pid()); return gone(opened); }, 5.0));
    EXPECT_GE(monotonicNow() - since, fixedWait(2.0) * 0.95);
}

TEST_F(FamilyStop, TheBackendsOwnEndIsLeftToItsWaiter) {
    startBackend("exit 7");
    ASSERT_TRUE(backend.child);
    ASSERT_TRUE(becomes([&] { auto e = entryOf(backend.child->pid()); return e && e->ended; }, 5.0));
    for (int look = 0; look < 3; ++look)
        reapEndedOrphans(backend.child->pid());
    EXPECT_FALSE(backend.child->isRunning());
    EXPECT_EQ(backend.child->termination(), exitedWith(7));
}

} // namespace
