#include "app/process_state.h"

volatile sig_atomic_t g_stop = 0;
TockWiseAppDelegate* g_app_delegate = nullptr;

void on_signal(int) { g_stop = 1; }

void installStopHandler() {
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    // A peer that went away (the X server, the backend's socket) must end a
    // write with an error, not the process.
    signal(SIGPIPE, SIG_IGN);
}
