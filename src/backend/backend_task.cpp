#include "backend/backend_task.h"

#include "util/clock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

std::optional<ChildProcess> g_backend_task;

namespace {

// A backend has this long to honour SIGTERM before it is killed.
constexpr double kTerminateGraceSeconds = 5.0;
constexpr auto kExitPollInterval = std::chrono::milliseconds(10);

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0)
            close(read);
        if (write >= 0)
            close(write);
    }
};

// Only async-signal-safe calls between fork and exec: the parent has other
// threads (GTK, WebKit, the preparation job) whose locks may be held.
[[noreturn]] void runChild(const char* executable, const char* workingDirectory, char* const* envp,
                           int errorFd, pid_t parent) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        signal(signalNumber, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The shell may have died before the death signal was armed.
    if (getppid() != parent)
        _exit(127);
    // Its own process group, so that whatever it starts can be ended with it.
    setpgid(0, 0);
    int failure = 0;
    if (chdir(workingDirectory) != 0) {
        failure = errno;
    } else {
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        char* const argv[] = {const_cast<char*>(executable), nullptr};
        execve(executable, argv, envp);
        failure = errno;
    }
    ssize_t ignored = write(errorFd, &failure, sizeof failure);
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

} // namespace

void ChildProcess::recordExit(int waitStatus) {
    exited_ = true;
    waitStatus_ = waitStatus;
}

bool ChildProcess::isRunning() {
    if (exited_)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_)
        recordExit(status);
    else if (r < 0 && errno == ECHILD)
        recordExit(0);  // reaped by someone else: its status is lost
    return !exited_;
}

void ChildProcess::terminate() {
    if (!exited_)
        kill(pid_, SIGTERM);
}

void ChildProcess::waitUntilExit() {
    while (!exited_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, 0);
        if (r == pid_)
            recordExit(status);
        else if (r < 0 && errno != EINTR)
            recordExit(0);
    }
}

bool ChildProcess::waitForExit(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kExitPollInterval);
    }
    return true;
}

int ChildProcess::terminationStatus() const {
    if (WIFEXITED(waitStatus_))
        return WEXITSTATUS(waitStatus_);
    if (WIFSIGNALED(waitStatus_))
        return WTERMSIG(waitStatus_);
    return 0;
}

void terminateAndReap(ChildProcess& child) {
    child.terminate();
    if (!child.waitForExit(fixedWait(kTerminateGraceSeconds)))
        kill(child.pid(), SIGKILL);
    child.waitUntilExit();
}

std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error) {
    // Everything the child needs is built before fork.
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    Pipe errors;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    errors.read = fds[0];
    errors.write = fds[1];

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (pid == 0)
        runChild(executable.c_str(), workingDirectory.c_str(), envp.data(), errors.write, parent);
    // Also from this side, so the group exists before anyone signals it; once
    // the child has run exec this fails, and the child has done it then.
    setpgid(pid, pid);

    close(errors.write);
    errors.write = -1;
    int failure = readChildFailure(errors.read);
    if (failure == 0)
        return ChildProcess(pid);
    ChildProcess failed(pid);
    failed.waitUntilExit();
    error = std::strerror(failure);
    return std::nullopt;
}
