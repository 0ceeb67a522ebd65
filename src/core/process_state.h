// Process-wide stop flag and the signal handlers that set it.
#pragma once

#include <csignal>

extern volatile sig_atomic_t g_stop;
// Set with g_stop when the session ends under the shell (SIGHUP): the backend
// then gets the shutdown of a terminate request instead of a stop's.
extern volatile sig_atomic_t g_terminate_requested;

void on_signal(int signalNumber);
// SIGTERM first, then SIGINT; then SIGHUP as the session's end. None of them
// restarts an interrupted call, and each reaches the main thread, so a stop
// also ends a call the main thread is blocked in.
void installStopHandler();

// Readable (an eventfd counter) once a stop signal arrived after
// installStopHandler; -1 before it.
int stopWakeFd();
