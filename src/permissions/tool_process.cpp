#include "permissions/tool_process.h"

#include "core/event_pump.h"
#include "platform/child_process.h"
#include "util/clock.h"
#include "util/files.h"

#include <glib.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

namespace {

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
void reapBy(ChildProcess& child, double deadline) {
    if (!child.waitForExit(deadline - monotonicNow()))
        child.kill();
    child.waitUntilExit();
}

void markExited(GPid, gint, gpointer data) { **static_cast<std::shared_ptr<bool>*>(data) = true; }

void dropExitFlag(gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); }

} // namespace

std::optional<std::string> runToolCollecting(const std::vector<std::string>& argv, CollectedStream stream,
                                             double limitSeconds) {
    const bool wantOutput = stream == CollectedStream::Output;
    ChildSpec spec;
    spec.argv = argv;
    spec.output = wantOutput ? ChildStream::collect : ChildStream::discard;
    spec.errors = wantOutput ? ChildStream::discard : ChildStream::collect;
    std::string error;
    UniqueFd fd;
    auto child = startChild(spec, error, &fd);
    if (!child)
        return std::nullopt;
    const double deadline = monotonicNow() + limitSeconds;
    std::string collected;
    collectUntil(fd.get(), deadline, collected);
    fd.reset();
    reapBy(*child, deadline);
    return collected;
}

bool runToolPumpingMainContext(const std::vector<std::string>& argv, double limitSeconds, double sliceSeconds) {
    ChildSpec spec;
    spec.argv = argv;
    spec.searchPath = true;
    spec.output = ChildStream::discard;
    spec.errors = ChildStream::discard;
    std::string error;
    auto child = startChild(spec, error);
    if (!child)
        return false;
    // The watch outlives this function when the program has to be terminated:
    // it reaps the program whenever it ends.
    auto exited = std::make_shared<bool>(false);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, child->pid(), markExited, new std::shared_ptr<bool>(exited),
                           dropExitFlag);
    const double deadline = monotonicNow() + limitSeconds;
    while (!*exited) {
        double left = deadline - monotonicNow();
        if (left <= 0)
            break;
        runMainContextOnce(std::min(sliceSeconds, left));
    }
    if (!*exited)
        child->terminate();
    return true;
}
