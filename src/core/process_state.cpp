#include "core/process_state.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_terminate_requested = 0;

namespace {

pthread_t g_main_thread;
int g_stop_wake = -1;

// A loop waiting in poll learns of the stop from this counter: a flag alone
// could be set between its last look and the start of the wait.
void wakeTheLoop() {
    if (g_stop_wake < 0)
        return;
    const int saved = errno;
    const uint64_t one = 1;
    ssize_t ignored = write(g_stop_wake, &one, sizeof one);
    (void)ignored;
    errno = saved;
}

// The kernel hands a process signal to any thread; the main thread is the one
// whose blocking call must end, so it gets the signal too.
void interruptMainThread(int signalNumber) {
    if (!pthread_equal(pthread_self(), g_main_thread))
        pthread_kill(g_main_thread, signalNumber);
}

void on_hangup(int signalNumber) {
    g_terminate_requested = 1;
    g_stop = 1;
    wakeTheLoop();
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
    wakeTheLoop();
    interruptMainThread(signalNumber);
}

void installStopHandler() {
    g_main_thread = pthread_self();
    if (g_stop_wake < 0)
        g_stop_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    install(SIGTERM, on_signal);
    install(SIGINT, on_signal);
    install(SIGHUP, on_hangup);
    // A peer that went away (the X server, the backend's socket) must end a
    // write with an error, not the process.
    signal(SIGPIPE, SIG_IGN);
}

int stopWakeFd() { return g_stop_wake; }
