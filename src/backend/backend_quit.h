// Asking the backend to quit over HTTP, and stopping it by force when it does
// not end in time.
#pragma once

#include <string>

// Reference-date seconds of the first quit request; 0 until then.
extern double g_quit_requested_at;

// The trimmed loopback address of backend_url.txt, else "http://127.0.0.1:8769/".
std::string recordedBackendUrl();
// recordedBackendUrl() with exactly one final "/".
std::string backendBaseUrl();
// backendBaseUrl() + "api/app/quit".
std::string backendQuitUrl();

// Sends one POST to the quit address per process, on a worker thread; returns
// at once and ignores the reply.
void requestBackendQuit();

// Quit request, a wait of up to `seconds`, then SIGTERM and the wait for the
// exit. Returns at once when no backend runs.
void shutdownBackendWithin(double seconds);
void shutdownBackendNow();
