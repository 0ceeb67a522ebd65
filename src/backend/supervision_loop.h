// The main-thread loop while the backend runs: events, the window address,
// the quit grace and the snapshots; then the shutdown and the exit status.
#pragma once

#include <string>

// Seconds a requested quit may take before the backend is stopped by force.
inline constexpr double kQuitGraceSeconds = 8.0;
// Seconds without a window address after which standard error says what the
// address file holds; once, and the window still opens on a later address.
inline constexpr double kWindowAddressPatienceSeconds = 10.0;

// Supervises g_backend_task until it ends or g_stop is set; answers the
// child's exit code, or the number of the signal that ended it, and 1 (with a
// line on standard error) when its status was lost.
int superviseBackend(const std::string& frontmostPath);

// The window address as stored so far; "" until the backend has published one.
std::string storedWindowAddress();
// Forgets the stored address, as at process start.
void forgetHeadlessWindowAddressForTesting();

// Where an adopted address goes to be shown: the window module, which answers
// false without a window. Without it the address is only kept.
void setWindowAddressPresenter(bool (*show)(const std::string& address));
