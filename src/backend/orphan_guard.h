// A small watcher process that ends the backend's process group when the shell
// dies without stopping it (SIGKILL, a crash), so a backend that ignores its
// parent-death SIGTERM cannot live on and hold the port.
#pragma once

#include <sys/types.h>

// Forks the watcher for the process group `group`. It waits on a pipe whose
// only writer is the shell: when the shell is gone the group gets SIGTERM,
// then SIGKILL after `graceSeconds`. Answers the shell's end of the pipe, or
// -1 when no watcher could be started.
int startOrphanGuard(pid_t group, double graceSeconds);

// The shell has reaped the backend itself: the watcher leaves without a signal.
void dismissOrphanGuard(int guard);
