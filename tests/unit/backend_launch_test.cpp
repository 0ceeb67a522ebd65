#include "backend/backend_launch.h"
#include "backend/backend_task.h"
#include "backend_process_fixture.h"
#include "loopback_socket.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

using BackendLaunch = BackendProcessTest;

std::map<std::string, std::string> asMap(const std::vector<std::string>& environment) {
    std::map<std::string, std::string> values;
    for (const std::string& entry : environment) {
        size_t eq = entry.find('=');
        EXPECT_TRUE(values.emplace(entry.substr(0, eq), entry.substr(eq + 1)).second) << "duplicate " << entry;
    }
    return values;
}

std::vector<std::string> names(const std::vector<BackendEnvironmentEntry>& table, bool exportedOnly) {
    std::vector<std::string> result;
    for (const auto& entry : table) {
        if (!exportedOnly || entry.exportedToShell)
            result.push_back(entry.name);
    }
    return result;
}

TEST(BackendEnvironment, TableHoldsTheEntriesOfEachLayout) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        BackendLaunchSettings settings;
        Names all;
        Names exported;
    } cases[] = {
        {"project layout, nothing known",
         {"/p", "/s/frontmost.json", "", false, "", ""},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "TOCKWISE_FRONTMOST_PATH",
          "TOCKWISE_NATIVE_WINDOW"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT"}},
        {"project layout with version and launcher",
         {"/p", "/s/frontmost.json", "1.2.3", false, "/ignored", "/b/tockwise-capture"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "TOCKWISE_FRONTMOST_PATH",
          "TOCKWISE_NATIVE_WINDOW", "ZRV_APP_VERSION", "TOCKWISE_LAUNCHER_PATH"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "ZRV_APP_VERSION"}},
        {"managed with program root",
         {"/p", "/s/frontmost.json", "1.2.3", true, "/opt/b/Contents/Resources/tockwise-backend", "/opt/b/x"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "TOCKWISE_FRONTMOST_PATH",
          "TOCKWISE_NATIVE_WINDOW", "ZRV_APP_VERSION", "TOCKWISE_PACKAGED_MAC", "TOCKWISE_PROGRAM_ROOT",
          "TOCKWISE_LAUNCHER_PATH"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "ZRV_APP_VERSION",
          "TOCKWISE_PACKAGED_MAC", "TOCKWISE_PROGRAM_ROOT"}},
        {"managed without program root",
         {"/p", "/s/frontmost.json", "", true, "", ""},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "TOCKWISE_FRONTMOST_PATH",
          "TOCKWISE_NATIVE_WINDOW", "TOCKWISE_PACKAGED_MAC"},
         {"TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER", "TOCKWISE_APP_ROOT", "TOCKWISE_PACKAGED_MAC"}},
    };
    for (const Case& c : cases) {
        auto table = backendEnvironmentTable(c.settings);
        EXPECT_EQ(names(table, false), c.all) << c.name;
        EXPECT_EQ(names(table, true), c.exported) << c.name;
    }
}

TEST(BackendEnvironment, StartUpExportsOnlyTheEntriesMarkedForTheShell) {
    for (const char* name : {"TOCKWISE_APP_ROOT", "TOCKWISE_NATIVE_APP", "TOCKWISE_FRONTMOST_PATH", "TOCKWISE_NATIVE_WINDOW"})
        unsetenv(name);
    exportBackendEnvironmentToShell("/tmp/project-root");
    EXPECT_STREQ(getenv("TOCKWISE_APP_ROOT"), "/tmp/project-root");
    EXPECT_STREQ(getenv("TOCKWISE_NATIVE_APP"), "1");
    EXPECT_EQ(getenv("TOCKWISE_FRONTMOST_PATH"), nullptr);
    EXPECT_EQ(getenv("TOCKWISE_NATIVE_WINDOW"), nullptr);
    for (const char* name : {"TOCKWISE_APP_ROOT", "TOCKWISE_NATIVE_APP", "TOCKWISE_NATIVE_HELPER"})
        unsetenv(name);
}

TEST(BackendEnvironment, ValuesAreTheSettingsAsGiven) {
    BackendLaunchSettings settings{"/p q", "/s/frontmost.json", "2.0", true, "/r$(x)", "/l;rm"};
    auto values = asMap(childEnvironment(nullptr, backendEnvironmentTable(settings)));
    std::map<std::string, std::string> expected = {
        {"TOCKWISE_NATIVE_APP", "1"}, {"TOCKWISE_NATIVE_HELPER", "1"}, {"TOCKWISE_APP_ROOT", "/p q"},
        {"TOCKWISE_FRONTMOST_PATH", "/s/frontmost.json"}, {"TOCKWISE_NATIVE_WINDOW", "1"},
        {"ZRV_APP_VERSION", "2.0"}, {"TOCKWISE_PACKAGED_MAC", "1"}, {"TOCKWISE_PROGRAM_ROOT", "/r$(x)"},
        {"TOCKWISE_LAUNCHER_PATH", "/l;rm"},
    };
    EXPECT_EQ(values, expected);
}

TEST(BackendEnvironment, ChildGetsTheParentsEntriesWithTheTableApplied) {
    const char* parent[] = {"PATH=/usr/bin", "TOCKWISE_APP_ROOT=/stale", "TOCKWISE_PACKAGED_MAC=inherited",
                            "ZRV_APP_VERSION=9.9", "EMPTY=", nullptr};
    BackendLaunchSettings settings{"/p", "/f.json", "", false, "", "/l"};
    auto environment = childEnvironment(parent, backendEnvironmentTable(settings));
    auto values = asMap(environment);
    EXPECT_EQ(values["PATH"], "/usr/bin");
    EXPECT_EQ(values["TOCKWISE_APP_ROOT"], "/p");
    EXPECT_EQ(values["EMPTY"], "");
    // Entries whose condition does not hold pass through as inherited.
    EXPECT_EQ(values["TOCKWISE_PACKAGED_MAC"], "inherited");
    EXPECT_EQ(values["ZRV_APP_VERSION"], "9.9");
    EXPECT_EQ(values.size(), 10u);
    EXPECT_EQ(environment[1], "TOCKWISE_APP_ROOT=/p");  // replaced in place
}

TEST_F(BackendLaunch, ReadinessNeedsAReadyRecordAndAnExecutableFile) {
    temp.write("exe", "x", 0755);
    temp.write("plain", "x", 0644);
    struct Case {
        bool ready;
        std::optional<std::string> path;
        bool missing;
    } cases[] = {
        {true, temp / "exe", false}, {false, temp / "exe", true}, {true, std::nullopt, true},
        {true, temp / "plain", true}, {true, temp / "gone", true}, {true, temp.path(), true},
    };
    for (const Case& c : cases) {
        PreparedBackend prepared{c.path, std::nullopt, c.ready};
        EXPECT_EQ(backendIsMissing(prepared), c.missing) << c.path.value_or("(absent)") << " ready=" << c.ready;
    }
}

TEST_F(BackendLaunch, LocationIsLocalOnlyUnderTheCacheRoot) {
    EXPECT_EQ(backendLocationKind(cacheRoot() + "/v1/tockwise-backend/tockwise-backend"), "local");
    EXPECT_EQ(backendLocationKind(temp / "repo/runtime/backend/tockwise-backend/tockwise-backend"), "runtime");
    temp.write(std::string(kBundle) + "/Contents/Info.json", R"({"TOCKWISEManagedRoot": true})");
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(backendLocationKind("tockwise-backend/tockwise-backend"), "runtime");  // empty root
}

TEST(PortProbe, OnlyARefusedConnectionMeansFree) {
    {
        LoopbackSocket listening(true);
        ASSERT_NE(listening.port, 0);
        // Also once its queue is full and further connects go unanswered.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(loopbackPortAccepts(listening.port)) << i;
    }
    // Bound but not listening refuses, as does a port nobody holds; neither
    // is "in progress" counted as a connection.
    LoopbackSocket bound(false);
    ASSERT_NE(bound.port, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(loopbackPortAccepts(bound.port));
    uint16_t freed = 0;
    {
        LoopbackSocket gone(false);
        freed = gone.port;
    }
    EXPECT_FALSE(loopbackPortAccepts(freed));
}

TEST_F(BackendLaunch, PortProbeWarnsWhenSomethingListens) {
    // Another run on this machine may hold the port already; either way it is in use.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8769);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        listen(fd, 1);
    else
        ASSERT_EQ(errno, EADDRINUSE);
    for (auto [identity, shown] : {std::pair<std::optional<std::string>, std::string>{std::nullopt, "(unknown)"},
                                   {std::string("v7"), "v7"}}) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(port8769OwnedByMatchingBackend(identity));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TockWise warning: port 8769 already in use; expected backend identity=" + shown + "\n");
    }
    close(fd);
}

TEST_F(BackendLaunch, ChildRunsInTheFolderWithExactlyTheGivenEnvironment) {
    std::string out = temp / "out";
    std::string exe = script("dump", "pwd > '" + out + ".cwd'; exec /usr/bin/env > '" + out + ".env'");
    temp.write("work/.keep", "");
    std::string error;
    auto child = startChildProcess(exe, temp / "work", {"A=1", "B=two words", "C=$(touch /tmp/x)"}, error);
    ASSERT_TRUE(child) << error;
    child->waitUntilExit();
    EXPECT_EQ(child->termination(), exitedWith(0));
    EXPECT_EQ(read(out + ".cwd"), temp / "work\n");
    std::string env = read(out + ".env");
    EXPECT_NE(env.find("A=1\n"), std::string::npos) << env;
    EXPECT_NE(env.find("B=two words\n"), std::string::npos) << env;
    EXPECT_NE(env.find("C=$(touch /tmp/x)\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;  // nothing of the shell's own
}

TEST_F(BackendLaunch, ChildStatusIsItsExitCodeOrItsSignal) {
    struct Case {
        const char* body;
        Termination expected;
    } cases[] = {{"exit 0", exitedWith(0)},
                 {"exit 7", exitedWith(7)},
                 {"exit 11", exitedWith(11)},
                 {"kill -SEGV $$", endedBySignal(SIGSEGV)},
                 {"kill -KILL $$", endedBySignal(SIGKILL)}};
    for (const Case& c : cases) {
        auto child = start(script("status", c.body));
        ASSERT_TRUE(child);
        child->waitUntilExit();
        EXPECT_FALSE(child->isRunning());
        EXPECT_EQ(child->termination(), c.expected) << c.body;
    }
}

TEST_F(BackendLaunch, AFailedStartIsSaidForWhatWasLaunched) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file at all
        const char* reason;
        const char* said;
    } cases[] = {
        {"a Python script", "#!/usr/bin/python3 -u\n", "No such file or directory",
         "Failed to launch Python: No such file or directory\n"},
        {"Python through env", "#! /usr/bin/env -S PYTHONUNBUFFERED=1 python3.11 -u\nx", "Exec format error",
         "Failed to launch Python: Exec format error\n"},
        {"a shell script", "#!/bin/sh\n", "Permission denied", "Failed to launch backend: Permission denied\n"},
        {"a program named python elsewhere", "#!/opt/python/bin/node\n", "x", "Failed to launch backend: x\n"},
        {"a native program", std::string("\x7f" "ELF\x02\x01\x01", 7), "", "Failed to launch backend: unknown\n"},
        {"an empty file", "", "Exec format error", "Failed to launch backend: Exec format error\n"},
        {"no file", std::nullopt, "No such file or directory",
         "Failed to launch backend: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const std::string path = temp / "tockwise-backend";
        removeFile(path);
        if (c.content)
            temp.write("tockwise-backend", *c.content, 0755);
        EXPECT_EQ(launchFailureMessage(path, c.reason), c.said) << c.name;
    }
}

TEST_F(BackendLaunch, StartFailuresAreReported) {
    std::string error;
    EXPECT_FALSE(startChildProcess(temp / "missing", temp.path(), {}, error));
    EXPECT_EQ(error, "No such file or directory");
    temp.write("not-executable", "x", 0644);
    error.clear();
    if (geteuid() != 0) {
        EXPECT_FALSE(startChildProcess(temp / "not-executable", temp.path(), {}, error));
        EXPECT_EQ(error, "Permission denied");
    }
    error.clear();
    EXPECT_FALSE(startChildProcess(script("ok", "exit 0"), temp / "no-such-folder", {}, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(BackendLaunch, ChildStartsWithDefaultSignalHandling) {
    // The shell ignores or catches signals of its own; the child must not inherit that.
    auto previous = signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    std::string out = temp / "status";
    auto child = start(script("sig", "exec grep -E '^(SigIgn|SigBlk)' /proc/self/status > '" + out + "'"));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    signal(SIGPIPE, previous);
    ASSERT_TRUE(child);
    child->waitUntilExit();
    std::string status = read(out);
    auto mask = [&](const std::string& key) {
        size_t at = status.find(key + ":\t");
        return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + key.size() + 2, 16), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u) << status;
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(BackendLaunch, TerminateGivesUpOnSigtermAfterItsBound) {
    // The marker says the trap is set, so SIGTERM cannot end the script early.
    std::string ready = temp / "trap-set";
    auto child = start(script("stubborn", "trap '' TERM; : > '" + ready + "'; exec sleep 30"));
    ASSERT_TRUE(child);
    for (int i = 0; i < 500 && !pathExists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pathExists(ready));
    const double grace = fixedWait(5.0);  // the terminate grace
    auto started = std::chrono::steady_clock::now();
    terminateAndReap(*child);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->termination(), endedBySignal(SIGKILL));
    EXPECT_GT(took, grace * 0.9);
    EXPECT_LT(took, grace + 2.0);
}

} // namespace
