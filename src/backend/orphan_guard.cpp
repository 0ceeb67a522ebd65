#include "backend/orphan_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>

namespace {

constexpr long kPollNanoseconds = 100'000'000;

bool groupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

// Runs in the forked watcher: async-signal-safe calls only, since the shell
// has other threads whose locks may be held. It holds nothing of the shell's
// (no display, bus or inhibitor descriptor), only its end of the pipe.
[[noreturn]] void runGuard(int lifeline, pid_t group, double graceSeconds) {
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        signal(number, SIG_IGN);  // it ends by itself once the shell is gone
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd)
        dup2(null, fd);
    if (lifeline > 3)
        close_range(3, lifeline - 1, 0);
    close_range(lifeline + 1, ~0U, 0);

    char byte;
    ssize_t n;
    do {
        n = read(lifeline, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1)
        _exit(0);  // dismissed: the shell stopped and reaped the backend

    // End of file: the shell has died. The backend already had its parent-death
    // signal; the rest of its group gets one too, then the grace runs out.
    kill(-group, SIGTERM);
    timespec step{0, kPollNanoseconds};
    for (double waited = 0; waited < graceSeconds; waited += 0.1) {
        if (groupGone(group))
            _exit(0);
        nanosleep(&step, nullptr);
    }
    if (!groupGone(group))
        kill(-group, SIGKILL);
    _exit(0);
}

} // namespace

int startOrphanGuard(pid_t group, double graceSeconds) {
    int fds[2];
    if (group <= 0 || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        runGuard(fds[0], group, graceSeconds);
    }
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return -1;
    }
    return fds[1];
}

void dismissOrphanGuard(int guard) {
    if (guard < 0)
        return;
    ssize_t written;
    do {
        written = write(guard, "x", 1);
    } while (written < 0 && errno == EINTR);
    close(guard);
}
