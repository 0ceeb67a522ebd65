// Asking the backend to quit over HTTP, and stopping it by force when it does
// not end in time.
#pragma once

#include <string>

struct BackendTask;

// Monotonic seconds (monotonicNow) of the first quit request; 0 until then.
// Not the wall clock: a clock step must neither stretch nor cut the grace.
extern double g_quit_requested_at;

// The trimmed text of backend_url.txt when it begins with "http://127.0.0.1:"
// and names no other host or user, else "http://127.0.0.1:8769/".
std::string recordedBackendUrl();
// "http://127.0.0.1:PORT/" built from the recorded address's parts, so a path
// or query in the file never reaches the request; "" when it does not parse.
std::string backendBaseUrl();
// backendBaseUrl() + "api/app/quit", or "" (no request) without a base.
std::string backendQuitUrl();

// Sends one POST to the quit address per process, on a worker thread; returns
// at once and ignores the reply.
void requestBackendQuit();

// Quit request, a wait of up to `seconds`, then SIGTERM and the wait for the
// exit, for the backend and every process it started. Without a running
// backend no request is sent, and only what it left behind is stopped.
void shutdownBackendWithin(BackendTask& backend, double seconds);
void shutdownBackendNow(BackendTask& backend);
