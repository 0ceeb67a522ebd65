// Child processes of the shell: started from an argument vector (no shell
// ever parses a path) with an explicit environment, waited for until a
// deadline without polling (a pidfd where the kernel has them), terminated
// and reaped. Every child gets SIGTERM when the shell dies.
#pragma once

#include "util/files.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

enum class ChildStream {
    inherit,  // the shell's own
    discard,  // /dev/null
    // A pipe whose read end the caller gets; when both streams collect they
    // share that one pipe, in the order the child writes them.
    collect,
};

// How a child ended. An exit code and a signal number are kept apart: exit 15
// is no SIGTERM. `unknown` while it runs, and when its status was lost (the
// child was reaped by another waiter).
struct Termination {
    enum class Kind { unknown, exited, signalled };
    Kind kind = Kind::unknown;
    int number = 0;  // the exit code, or the signal's number; 0 when unknown
    bool operator==(const Termination&) const = default;
};

Termination exitedWith(int code);
Termination endedBySignal(int number);
// The reading of a waitpid status; unknown for a stop or continue report.
Termination terminationFromWaitStatus(int waitStatus);
// "exit code 15", "signal 15 (SIGTERM)" or "unknown status", for log lines.
std::string describeTermination(const Termination& termination);

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program
    // argv[0] looked up in PATH when it has no slash.
    bool searchPath = false;
    // "" keeps the shell's.
    std::string workingDirectory;
    // "NAME=value" entries, exactly; nullopt passes the shell's environment on.
    std::optional<std::vector<std::string>> environment;
    ChildStream output = ChildStream::inherit;
    ChildStream errors = ChildStream::inherit;
    // A process group of its own, so that whatever it starts can be ended with it.
    bool ownProcessGroup = false;
};

// Dropping it closes the exit descriptor; a child still running is neither
// signalled nor reaped.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid);

    pid_t pid() const { return pid_; }
    // Readable once the child has ended (a pidfd); -1 where the kernel has none.
    int exitFd() const { return pidfd_.get(); }
    // Reaps the child without blocking when it has ended.
    bool isRunning();
    void terminate();  // SIGTERM
    void kill();       // SIGKILL
    void waitUntilExit();  // blocks until the child has been reaped
    // Waits up to `seconds` for the child to end; true when it has.
    bool waitForExit(double seconds);
    // Unknown until the child has been reaped.
    Termination termination() const { return termination_; }

private:
    void recordExit(Termination termination);

    pid_t pid_;
    UniqueFd pidfd_;
    bool exited_ = false;
    Termination termination_;
};

// Starts the child; nullopt with the reason in `error` when it could not be
// executed (also for a missing working directory). With a collected stream its
// read end goes to `collected`; a collected stream without one is refused, as
// the child would write into a closed pipe.
std::optional<ChildProcess> startChild(const ChildSpec& spec, std::string& error, UniqueFd* collected = nullptr);

// SIGTERM, up to `graceSeconds` for the child to end, then SIGKILL for one
// that ignores it, and the wait for its exit.
void terminateAndReap(ChildProcess& child, double graceSeconds);
