#include "platform/child_process.h"
#include "support/temp_folder.h"
#include "termination_print.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

ChildSpec shell(const std::string& script) {
    ChildSpec spec;
    spec.argv = {"/bin/sh", "-c", script};
    return spec;
}

std::string readAll(UniqueFd fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(ChildProcess, CollectsTheChosenStreams) {
    struct Case {
        ChildStream output;
        ChildStream errors;
        const char* expected;
    } cases[] = {
        {ChildStream::collect, ChildStream::discard, "out\nout\n"},
        {ChildStream::discard, ChildStream::collect, "err\nerr\n"},
        // One pipe for both, in the order written; neither is cut off.
        {ChildStream::collect, ChildStream::collect, "out\nerr\nout\nerr\n"},
    };
    for (const auto& c : cases) {
        ChildSpec spec = shell("echo out; echo err >&2; echo out; echo err >&2");
        spec.output = c.output;
        spec.errors = c.errors;
        std::string error;
        UniqueFd fd;
        auto child = startChild(spec, error, &fd);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(readAll(std::move(fd)), c.expected);
        child->waitUntilExit();
        EXPECT_EQ(child->termination(), exitedWith(0));
    }
}

TEST(ChildProcess, ACollectedStreamNeedsAReader) {
    ChildSpec spec = shell("echo out");
    spec.output = ChildStream::collect;
    std::string error;
    EXPECT_FALSE(startChild(spec, error));
    EXPECT_FALSE(error.empty());
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironmentAndFolder) {
    ChildSpec spec = shell("printf '%s|%s|%s' \"$ONLY\" \"$HOME\" \"$(pwd)\"");
    spec.environment = std::vector<std::string>{"ONLY=this"};
    spec.workingDirectory = "/";
    spec.output = ChildStream::collect;
    std::string error;
    UniqueFd fd;
    auto child = startChild(spec, error, &fd);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(readAll(std::move(fd)), "this||/");
    child->waitUntilExit();
}

TEST(ChildProcess, ARelativeProgramIsFoundFromTheShellsFolder) {
    TempFolder temp;
    temp.write("bin/tool", "#!/bin/sh\npwd\n", 0755);
    temp.write("work/.keep", "");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    ChildSpec spec;
    spec.argv = {"bin/tool"};
    spec.workingDirectory = "work";
    spec.output = ChildStream::collect;
    std::string error;
    UniqueFd fd;
    auto child = startChild(spec, error, &fd);
    std::filesystem::current_path(before);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(readAll(std::move(fd)), temp / "work\n");
    child->waitUntilExit();
}

TEST(ChildProcess, SearchesThePathOnlyWhenAsked) {
    ChildSpec spec;
    spec.argv = {"true"};
    std::string error;
    EXPECT_FALSE(startChild(spec, error));
    EXPECT_FALSE(error.empty());
    spec.searchPath = true;
    auto child = startChild(spec, error);
    ASSERT_TRUE(child) << error;
    child->waitUntilExit();
    EXPECT_EQ(child->termination(), exitedWith(0));
}

TEST(ChildProcess, StartFailuresAreReported) {
    std::string error;
    EXPECT_FALSE(startChild(ChildSpec{}, error));
    ChildSpec missingFolder = shell("exit 0");
    missingFolder.workingDirectory = "/no-such-folder-here";
    error.clear();
    EXPECT_FALSE(startChild(missingFolder, error));
    EXPECT_FALSE(error.empty());
}

TEST(ChildProcess, WaitEndsAtTheDeadlineOrWhenTheChildEnds) {
    std::string error;
    auto child = startChild(shell("sleep 0.3; exit 4"), error);
    ASSERT_TRUE(child) << error;
    EXPECT_GE(child->exitFd(), 0);  // the kernel of the test machine has pidfds
    EXPECT_FALSE(child->waitForExit(0.05));
    EXPECT_TRUE(child->isRunning());
    EXPECT_TRUE(child->waitForExit(5.0));
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->termination(), exitedWith(4));
}

TEST(ChildProcess, AnExitCodeIsNoSignal) {
    struct Case {
        const char* script;
        Termination expected;
        const char* said;
    } cases[] = {
        {"exit 0", exitedWith(0), "exit code 0"},
        {"exit 15", exitedWith(15), "exit code 15"},
        {"kill -TERM $$", endedBySignal(SIGTERM), "signal 15 (SIGTERM)"},
        {"exit 9", exitedWith(9), "exit code 9"},
        {"kill -KILL $$", endedBySignal(SIGKILL), "signal 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto child = startChild(shell(c.script), error);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(child->termination(), Termination{}) << "unknown while it runs";
        child->waitUntilExit();
        EXPECT_EQ(child->termination(), c.expected) << c.script;
        EXPECT_EQ(describeTermination(child->termination()), c.said) << c.script;
    }
    EXPECT_NE(exitedWith(15), endedBySignal(15));
}

TEST(ChildProcess, AStatusTakenByAnotherWaiterIsUnknown) {
    struct Case {
        const char* name;
        bool (*wait)(ChildProcess&);
    } cases[] = {
        {"polled", [](ChildProcess& child) { return !child.isRunning(); }},
        {"waited for", [](ChildProcess& child) { child.waitUntilExit(); return true; }},
    };
    for (const auto& c : cases) {
        std::string error;
        auto child = startChild(shell("exit 0"), error);
        ASSERT_TRUE(child) << error;
        ASSERT_EQ(waitpid(child->pid(), nullptr, 0), child->pid());
        EXPECT_TRUE(c.wait(*child)) << c.name;
        EXPECT_EQ(child->termination().kind, Termination::Kind::unknown) << c.name << ": no exit 0 made up";
        EXPECT_EQ(describeTermination(child->termination()), "unknown status") << c.name;
    }
}

TEST(ChildProcess, TerminateAndReapKillsAChildThatIgnoresSIGTERM) {
    struct Case {
        const char* script;
        int signal;
    } cases[] = {
        {"exec sleep 30", SIGTERM},
        {"trap '' TERM; while :; do sleep 0.05; done", SIGKILL},
    };
    for (const auto& c : cases) {
        std::string error;
        auto child = startChild(shell(c.script), error);
        ASSERT_TRUE(child) << error;
        usleep(100 * 1000);  // let the shell install its trap
        terminateAndReap(*child, 0.3);
        EXPECT_FALSE(child->isRunning());
        EXPECT_EQ(child->termination(), endedBySignal(c.signal)) << c.script;
    }
}

TEST(ChildProcess, OwnProcessGroupWhenAsked) {
    ChildSpec spec = shell("exec sleep 5");
    spec.ownProcessGroup = true;
    std::string error;
    auto child = startChild(spec, error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(getpgid(child->pid()), child->pid());
    terminateAndReap(*child, 1.0);
}

} // namespace
