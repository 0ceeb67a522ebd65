#include "permissions/tool_process.h"

#include "core/event_pump.h"
#include "util/clock.h"

#include <glib.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

namespace {

// Runs in the child between fork and exec: async-signal-safe calls only.
void dieWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

std::vector<char*> argumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> vector;
    for (const auto& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

int millisecondsUntil(double deadline) {
    double left = deadline - monotonicNow();
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
}

// Reads `fd` to its end or until the deadline; true when the end was reached.
bool collectUntil(int fd, double deadline, std::string& collected) {
    char buffer[16384];
    for (;;) {
        int wait = millisecondsUntil(deadline);
        if (wait == 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return true;
        collected.append(buffer, static_cast<size_t>(n));
    }
}

// Reaps the child, killing it once the deadline has passed.
void reapBy(pid_t pid, double deadline) {
    for (;;) {
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (millisecondsUntil(deadline) == 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        usleep(1000);
    }
}

void markExited(GPid pid, gint, gpointer data) {
    **static_cast<std::shared_ptr<bool>*>(data) = true;
    g_spawn_close_pid(pid);
}

void dropExitFlag(gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); }

} // namespace

std::optional<std::string> runToolCollecting(const std::vector<std::string>& argv, CollectedStream stream,
                                             double limitSeconds) {
    if (argv.empty() || argv[0].empty())
        return std::nullopt;
    std::vector<char*> vector = argumentVector(argv);
    const bool wantOutput = stream == CollectedStream::Output;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN |
                                          G_SPAWN_CLOEXEC_PIPES |
                                          (wantOutput ? G_SPAWN_STDERR_TO_DEV_NULL : G_SPAWN_STDOUT_TO_DEV_NULL));
    GPid pid = 0;
    int fd = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, vector.data(), nullptr, flags, dieWithParent, nullptr, &pid, nullptr,
                                  wantOutput ? &fd : nullptr, wantOutput ? nullptr : &fd, &error))
        return std::nullopt;
    const double deadline = monotonicNow() + limitSeconds;
    std::string collected;
    collectUntil(fd, deadline, collected);
    close(fd);
    reapBy(pid, deadline);
    return collected;
}

bool runToolPumpingMainContext(const std::vector<std::string>& argv, double limitSeconds, double sliceSeconds) {
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> vector = argumentVector(argv);
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                          G_SPAWN_CHILD_INHERITS_STDIN | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL);
    GPid pid = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async(nullptr, vector.data(), nullptr, flags, dieWithParent, nullptr, &pid, &error))
        return false;
    // The watch outlives this function when the program has to be terminated:
    // it reaps the program whenever it ends.
    auto exited = std::make_shared<bool>(false);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, markExited, new std::shared_ptr<bool>(exited), dropExitFlag);
    const double deadline = monotonicNow() + limitSeconds;
    while (!*exited) {
        double left = deadline - monotonicNow();
        if (left <= 0)
            break;
        runMainContextOnce(std::min(sliceSeconds, left));
    }
    if (!*exited)
        kill(pid, SIGTERM);
    return true;
}
