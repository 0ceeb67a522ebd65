// Process-wide stop flag and the signal handler that sets it.
#pragma once

#include <csignal>

class TockWiseAppDelegate;

extern volatile sig_atomic_t g_stop;
extern TockWiseAppDelegate* g_app_delegate;

void on_signal(int signalNumber);
// SIGTERM first, then SIGINT.
void installStopHandler();
