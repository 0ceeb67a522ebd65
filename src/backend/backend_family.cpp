#include "backend/backend_family.h"

#include "util/clock.h"
#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

std::optional<ProcessEntry> processEntryFromStat(std::string_view line) {
    // The command name may hold spaces and parentheses: the fields start
    // after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    ProcessEntry entry;
    char state = 0;
    int pid = 0, parent = 0, group = 0;
    const std::string head(line.substr(0, close));
    if (std::sscanf(head.c_str(), "%d (", &pid) != 1)
        return std::nullopt;
    const std::string rest(line.substr(close + 1));
    if (std::sscanf(rest.c_str(), " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &state, &parent, &group, &entry.started) != 4)
        return std::nullopt;
    entry.pid = pid;
    entry.parent = parent;
    entry.group = group;
    entry.ended = state == 'Z' || state == 'X';
    return entry;
}

namespace {

// The stop looks again this often while it waits for the family to go.
constexpr double kSliceSeconds = 0.05;
// SIGKILL ends a process at once unless it is stuck in the kernel.
constexpr double kAfterKillSeconds = 2.0;
// A child the shell started has a waiter that reaps it at once; one that
// stays unreaped this long has none.
constexpr double kUnwaitedSeconds = 2.0;
// Far deeper than any real tree; only a table read while pids were reused
// could hold a loop.
constexpr int kMaxDepth = 4096;
constexpr size_t kEnvironmentLimit = size_t{4} << 20;

std::string g_backend_mark;

// A process is told by its pid and start time: a pid may be used again.
using ProcessKey = std::pair<pid_t, unsigned long long>;

std::optional<ProcessEntry> readEntry(int procFd, const std::string& pid) {
    UniqueFd fd(openat(procFd, (pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    char buffer[1024];
    ssize_t n;
    do {
        n = read(fd.get(), buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    buffer[n] = '\0';
    return processEntryFromStat(std::string_view(buffer, static_cast<size_t>(n)));
}

bool isNumber(const char* name) {
    if (*name == '\0')
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// Entries of an environment are each ended by a NUL.
bool environmentHolds(pid_t pid, const std::string& entry) {
    auto text = readWholeFile("/proc/" + std::to_string(pid) + "/environ", kEnvironmentLimit);
    if (!text)
        return false;
    std::string_view all(*text);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string_view::npos)
            end = all.size();
        if (all.substr(at, end - at) == entry)
            return true;
        at = end + 1;
    }
    return false;
}

bool carriesBackendMark(pid_t pid) { return !g_backend_mark.empty() && environmentHolds(pid, g_backend_mark); }

bool underAnyRoot(pid_t pid, pid_t shell, const std::unordered_map<pid_t, pid_t>& parentOf,
                  const std::unordered_set<pid_t>& roots) {
    for (int step = 0; step < kMaxDepth && pid > 1 && pid != shell; ++step) {
        if (roots.contains(pid))
            return true;
        auto up = parentOf.find(pid);
        if (up == parentOf.end())
            return false;
        pid = up->second;
    }
    return false;
}

// What one stop knows: a member stays one after its parent is gone and its
// chain to the backend with it; each gets SIGTERM once.
struct FamilyStop {
    std::set<ProcessKey> known;
    std::set<ProcessKey> warned;
};

// The members still running; ended ones the shell adopted are reaped here.
std::vector<ProcessKey> liveMembers(FamilyStop& stop, pid_t backend) {
    const pid_t shell = getpid();
    const std::vector<ProcessEntry> table = readProcessTable();
    std::unordered_set<pid_t> family;
    for (pid_t pid : backendFamily(table, shell, backend, carriesBackendMark))
        family.insert(pid);
    std::set<ProcessKey> known;
    std::vector<ProcessKey> live;
    for (const ProcessEntry& entry : table) {
        const ProcessKey key{entry.pid, entry.started};
        if (!family.contains(entry.pid) && !stop.known.contains(key))
            continue;
        known.insert(key);
        if (!entry.ended)
            live.push_back(key);
        else if (entry.parent == shell)
            waitpid(entry.pid, nullptr, WNOHANG);
    }
    stop.known = std::move(known);
    return live;
}

void signalMembers(FamilyStop& stop, const std::vector<ProcessKey>& live, bool killing) {
    for (const ProcessKey& member : live) {
        if (killing)
            kill(member.first, SIGKILL);
        else if (stop.warned.insert(member).second)
            kill(member.first, SIGTERM);
    }
}

// Until the backend ends or `seconds` pass; a plain pause once it has ended,
// since the others' ends reach no waiter of the shell's.
void pauseFor(ChildProcess& backend, double seconds) {
    seconds = std::max(0.0, std::min(seconds, kSliceSeconds));
    if (backend.isRunning()) {
        backend.waitForExit(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct Unwaited {
    pid_t pid = 0;
    double since = 0;
};
Unwaited g_unwaited;

std::optional<ProcessEntry> readProcess(pid_t pid) {
    UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return proc ? readEntry(proc.get(), std::to_string(pid)) : std::nullopt;
}

bool noOneElseWaitsFor(pid_t pid, pid_t backend) {
    auto entry = readProcess(pid);
    if (entry && entry->group == backend)
        return true;
    const double now = monotonicNow();
    if (g_unwaited.pid != pid) {
        g_unwaited = {pid, now};
        return false;
    }
    return now - g_unwaited.since >= fixedWait(kUnwaitedSeconds);
}

} // namespace

std::vector<ProcessEntry> readProcessTable() {
    std::vector<ProcessEntry> table;
    DIR* folder = opendir("/proc");
    if (!folder)
        return table;
    while (const dirent* item = readdir(folder)) {
        if (!isNumber(item->d_name))
            continue;
        if (auto entry = readEntry(dirfd(folder), item->d_name))
            table.push_back(*entry);
    }
    closedir(folder);
    return table;
}

std::vector<pid_t> backendFamily(const std::vector<ProcessEntry>& table, pid_t shell, pid_t backend,
                                 const std::function<bool(pid_t)>& carriesMark) {
    std::unordered_map<pid_t, pid_t> parentOf;
    std::unordered_set<pid_t> roots;
    for (const ProcessEntry& entry : table) {
        parentOf[entry.pid] = entry.parent;
        if (entry.pid == shell)
            continue;
        if (entry.pid == backend || entry.group == backend || (entry.parent == shell && carriesMark(entry.pid)))
            roots.insert(entry.pid);
    }
    std::vector<pid_t> members;
    for (const ProcessEntry& entry : table) {
        if (entry.pid != backend && underAnyRoot(entry.pid, shell, parentOf, roots))
            members.push_back(entry.pid);
    }
    return members;
}

bool adoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

void rememberBackendMark(std::string entry) { g_backend_mark = std::move(entry); }

void endBackendAndFamily(ChildProcess& backend, double graceSeconds) {
    FamilyStop stop;
    const double deadline = monotonicNow() + graceSeconds;
    const double giveUp = deadline + fixedWait(kAfterKillSeconds);
    bool killing = false;
    backend.terminate();
    for (;;) {
        const std::vector<ProcessKey> live = liveMembers(stop, backend.pid());
        if (!backend.isRunning() && live.empty())
            return;
        const double now = monotonicNow();
        if (now >= giveUp) {
            std::fprintf(stderr, "TockWise: %zu processes the backend started did not end\n", live.size());
            break;
        }
        if (!killing && now >= deadline) {
            killing = true;
            backend.kill();
        }
        signalMembers(stop, live, killing);
        pauseFor(backend, (killing ? giveUp : deadline) - now);
    }
    backend.waitUntilExit();
}

void reapEndedOrphans(pid_t backend) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0 || info.si_pid == backend)
            return;
        if (!noOneElseWaitsFor(info.si_pid, backend))
            return;
        siginfo_t reaped{};
        waitid(P_PID, static_cast<id_t>(info.si_pid), &reaped, WEXITED | WNOHANG);
    }
}
