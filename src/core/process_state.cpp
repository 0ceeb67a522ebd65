#include "core/process_state.h"

#include <pthread.h>

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_terminate_requested = 0;

namespace {

pthread_t g_main_thread;

// The kernel hands a process signal to any thread; the main thread is the one
// whose blocking call must end, so it gets the signal too.
void interruptMainThread(int signalNumber) {
    if (!pthread_equal(pthread_self(), g_main_thread))
        pthread_kill(g_main_thread, signalNumber);
}

void on_hangup(int signalNumber) {
    g_terminate_requested = 1;
    g_stop = 1;
    interruptMainThread(signalNumber);
}

void install(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call returns EINTR
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

void on_signal(int signalNumber) {
    g_stop = 1;
    interruptMainThread(signalNumber);
}

void installStopHandler() {
    g_main_thread = pthread_self();
    install(SIGTERM, on_signal);
    install(SIGINT, on_signal);
    install(SIGHUP, on_hangup);
    // A peer that went away (the X server, the backend's socket) must end a
    // write with an error, not the process.
    signal(SIGPIPE, SIG_IGN);
}
