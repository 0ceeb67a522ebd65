#include "platform/child_process.h"

#include "util/clock.h"

#include <glib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// Only the wait of a kernel without pidfds sleeps, in growing slices.
constexpr double kFallbackFirstSliceSeconds = 0.001;
constexpr double kFallbackLastSliceSeconds = 0.05;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

int millisecondsLeft(double deadline) {
    double left = deadline - monotonicNow();
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
}

void sleepSeconds(double seconds) {
    timespec span{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
    nanosleep(&span, nullptr);
}

// What the child does between fork and exec, all prepared before the fork.
struct ChildPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workingDirectory = nullptr;
    int outputFd = -1;  // -1 keeps the shell's
    int errorsFd = -1;
    bool ownProcessGroup = false;
    pid_t parent = 0;
    int failureFd = -1;
};

// Only async-signal-safe calls: the parent has other threads (GTK, WebKit,
// the preparation job) whose locks may be held.
[[noreturn]] void runChild(const ChildPlan& plan) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        signal(signalNumber, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The shell may have died before the death signal was armed.
    if (getppid() != plan.parent)
        _exit(127);
    if (plan.ownProcessGroup)
        setpgid(0, 0);
    int failure = 0;
    if ((plan.outputFd >= 0 && dup2(plan.outputFd, STDOUT_FILENO) < 0) ||
        (plan.errorsFd >= 0 && dup2(plan.errorsFd, STDERR_FILENO) < 0)) {
        failure = errno;
    } else if (plan.workingDirectory && chdir(plan.workingDirectory) != 0) {
        failure = errno;
    } else {
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execve(plan.program, plan.argv, plan.envp);
        failure = errno;
    }
    ssize_t ignored = write(plan.failureFd, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// The child's errno when it could not exec, 0 once exec has closed the pipe.
int readChildFailure(int fd) {
    int failure = 0;
    ssize_t n;
    do {
        n = read(fd, &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof failure) ? failure : 0;
}

std::vector<char*> pointers(const std::vector<std::string>& entries) {
    std::vector<char*> vector;
    vector.reserve(entries.size() + 1);
    for (const std::string& entry : entries)
        vector.push_back(const_cast<char*>(entry.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// A relative path is taken from the shell's folder, not from the child's
// working directory, which the child enters before exec.
std::string programPath(const ChildSpec& spec) {
    const std::string& name = spec.argv[0];
    if (name.front() == '/')
        return name;
    if (name.find('/') != std::string::npos) {
        g_autofree char* here = g_get_current_dir();
        return pathJoin(here, name);
    }
    if (!spec.searchPath)
        return name;
    g_autofree char* found = g_find_program_in_path(name.c_str());
    return found ? found : name;
}

// The write end the child's stream is set to (-1 keeps the shell's); a
// collected stream's read end goes to `collected`.
bool openTarget(ChildStream stream, UniqueFd& target, UniqueFd& collected) {
    if (stream == ChildStream::inherit)
        return true;
    if (stream == ChildStream::discard) {
        target.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
        return static_cast<bool>(target);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    collected.reset(fds[0]);
    target.reset(fds[1]);
    return true;
}

} // namespace

Termination exitedWith(int code) { return {Termination::Kind::exited, code}; }

Termination endedBySignal(int number) { return {Termination::Kind::signalled, number}; }

Termination terminationFromWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return exitedWith(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return endedBySignal(WTERMSIG(waitStatus));
    return {};
}

std::string describeTermination(const Termination& termination) {
    const std::string number = std::to_string(termination.number);
    if (termination.kind == Termination::Kind::exited)
        return "exit code " + number;
    if (termination.kind == Termination::Kind::unknown)
        return "unknown status";
    // The abbreviation, not strsignal's text: it needs no buffer shared between threads.
    const char* name = sigabbrev_np(termination.number);
    return name ? "signal " + number + " (SIG" + name + ")" : "signal " + number;
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid), pidfd_(openPidfd(pid)) {}

void ChildProcess::recordExit(Termination termination) {
    exited_ = true;
    termination_ = termination;
}

bool ChildProcess::isRunning() {
    if (exited_)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_)
        recordExit(terminationFromWaitStatus(status));
    else if (r < 0 && errno == ECHILD)
        recordExit({});  // reaped by someone else: its status is lost
    return !exited_;
}

void ChildProcess::terminate() {
    if (!exited_)
        ::kill(pid_, SIGTERM);
}

void ChildProcess::kill() {
    if (!exited_)
        ::kill(pid_, SIGKILL);
}

void ChildProcess::waitUntilExit() {
    while (!exited_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, 0);
        if (r == pid_)
            recordExit(terminationFromWaitStatus(status));
        else if (r < 0 && errno != EINTR)
            recordExit({});
    }
}

bool ChildProcess::waitForExit(double seconds) {
    const double deadline = monotonicNow() + std::max(seconds, 0.0);
    double slice = kFallbackFirstSliceSeconds;
    while (isRunning()) {
        int wait = millisecondsLeft(deadline);
        if (wait == 0)
            return false;
        if (pidfd_) {
            // Readable once the child has ended; a signal only ends this turn early.
            pollfd entry{pidfd_.get(), POLLIN, 0};
            poll(&entry, 1, wait);
            continue;
        }
        sleepSeconds(std::min(slice, wait / 1000.0));
        slice = std::min(slice * 2, kFallbackLastSliceSeconds);
    }
    return true;
}

std::optional<ChildProcess> startChild(const ChildSpec& spec, std::string& error, UniqueFd* collected) {
    if (spec.argv.empty() || spec.argv[0].empty()) {
        error = "no program";
        return std::nullopt;
    }
    const bool collects = spec.output == ChildStream::collect || spec.errors == ChildStream::collect;
    if (collects && !collected) {
        error = "no reader for the collected output";
        return std::nullopt;
    }
    // Everything the child needs is built before fork.
    const std::string program = programPath(spec);
    std::vector<char*> argv = pointers(spec.argv);
    std::vector<char*> envp = spec.environment ? pointers(*spec.environment) : std::vector<char*>();
    // Both collected: standard error joins standard output's pipe.
    const bool shared = spec.output == ChildStream::collect && spec.errors == ChildStream::collect;
    UniqueFd output, errors, collectedEnd;
    if (!openTarget(spec.output, output, collectedEnd) || (!shared && !openTarget(spec.errors, errors, collectedEnd))) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd failureRead(fds[0]);
    UniqueFd failureWrite(fds[1]);

    ChildPlan plan;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = spec.environment ? envp.data() : environ;
    plan.workingDirectory = spec.workingDirectory.empty() ? nullptr : spec.workingDirectory.c_str();
    plan.outputFd = output.get();
    plan.errorsFd = shared ? output.get() : errors.get();
    plan.ownProcessGroup = spec.ownProcessGroup;
    plan.parent = getpid();
    plan.failureFd = failureWrite.get();

    pid_t pid = fork();
    if (pid < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (pid == 0)
        runChild(plan);
    // Also from this side, so the group exists before anyone signals it; once
    // the child has run exec this fails, and the child has done it then.
    if (spec.ownProcessGroup)
        setpgid(pid, pid);

    failureWrite.reset();
    output.reset();
    errors.reset();
    ChildProcess child(pid);
    int failure = readChildFailure(failureRead.get());
    if (failure != 0) {
        child.waitUntilExit();
        error = std::strerror(failure);
        return std::nullopt;
    }
    if (collected)
        *collected = std::move(collectedEnd);
    return child;
}

void terminateAndReap(ChildProcess& child, double graceSeconds) {
    child.terminate();
    if (!child.waitForExit(graceSeconds))
        child.kill();
    child.waitUntilExit();
}
