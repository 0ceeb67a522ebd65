// The main-thread loop while the backend runs: events, the window address,
// the quit grace and the snapshots; then the shutdown and the exit status.
#pragma once

#include <string>

// Seconds a requested quit may take before the backend is stopped by force.
inline constexpr double kQuitGraceSeconds = 8.0;

// Supervises g_backend_task until it ends or g_stop is set; answers the
// child's termination status.
int superviseBackend(const std::string& frontmostPath);

// The window address as stored so far: the delegate's, or, in a run without
// a delegate, the loop's own; "" until the backend has published one.
std::string storedWindowAddress();
// Forgets the address kept without a delegate, as at process start.
void forgetHeadlessWindowAddressForTesting();
