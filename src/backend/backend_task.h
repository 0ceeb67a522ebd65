// The backend child process: started once, watched, and stopped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // Reaps the child without blocking when it has ended.
    bool isRunning();
    void terminate();      // SIGTERM
    void waitUntilExit();  // blocks until the child has been reaped
    // Waits up to `seconds` for the child to end; true when it has.
    bool waitForExit(double seconds);
    // The exit code, or the number of the signal that ended the child.
    int terminationStatus() const;

private:
    void recordExit(int waitStatus);

    pid_t pid_;
    bool exited_ = false;
    int waitStatus_ = 0;
};

// Absent until a successful start, then kept until the process ends.
extern std::optional<ChildProcess> g_backend_task;

// SIGTERM, a bounded wait, then SIGKILL for a child that ignores SIGTERM, and
// the wait for its exit.
void terminateAndReap(ChildProcess& child);

// Starts `executable` without arguments in `workingDirectory` with exactly
// `environment` ("NAME=value" entries), sharing the standard streams, in a
// process group of its own. The child gets SIGTERM when the shell dies. On
// failure `error` receives the reason.
std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error);
