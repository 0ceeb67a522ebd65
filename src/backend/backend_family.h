// Whatever the backend starts ends with it. The shell is the child subreaper
// of its descendants, so a process whose parent leaves (a daemon's double
// fork, the backend's own exit) comes back to the shell instead of init, and
// the stop still finds it.
#pragma once

#include "platform/child_process.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One process as /proc tells it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    bool ended = false;  // a zombie: it has exited, its parent has not reaped it yet
    unsigned long long started = 0;  // clock ticks after boot: a pid may be used again
};

// The entry of one /proc/PID/stat line; nullopt when it does not parse.
std::optional<ProcessEntry> processEntryFromStat(std::string_view line);

// Every process of the system; one that ends while the table is read is left out.
std::vector<ProcessEntry> readProcessTable();

// The processes that belong to the backend, told apart from the shell's own
// other children (its web view's processes, a program a link opened, a
// tool): those below the backend, every process of the backend's group (the
// backend leads a group of its own), and every child of the shell for which
// `carriesMark` holds (one that left the group, through setsid say, and
// whose parent is gone), each with what is below it. The backend itself is
// not listed.
std::vector<pid_t> backendFamily(const std::vector<ProcessEntry>& table, pid_t shell, pid_t backend,
                                 const std::function<bool(pid_t)>& carriesMark);

// Makes the shell the subreaper of its descendants; before the backend starts.
bool adoptOrphans();

// The "NAME=value" entry that only the backend's environment holds, which
// its descendants inherit; "" when there is none (the shell's own
// environment has that name too). Kept for the stop.
void rememberBackendMark(std::string entry);

// SIGTERM to the backend, when it still runs, and to everything of its
// family at once; SIGKILL to whatever is left after `graceSeconds`. Returns
// once the backend has been reaped and none of the others is left (those the
// shell adopted reaped too), or, for a process that even SIGKILL does not
// end (stuck in the kernel), a short while after SIGKILL, with a line on
// standard error.
void endBackendAndFamily(ChildProcess& backend, double graceSeconds);

// Reaps the shell's ended children that no one else waits for: a member of
// the backend's group at once, any other one (a program a link opened,
// whose parent left) once it has stayed unreaped for a while, since a
// child the shell started itself has a waiter that reaps it at once. The
// backend is left to its own waiter. One look each supervision pass.
void reapEndedOrphans(pid_t backend);
