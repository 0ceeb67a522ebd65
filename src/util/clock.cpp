#include "util/clock.h"

#include <time.h>

namespace {
double readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
} // namespace

constinit double g_fixed_wait_scale = 1.0;

double wallClockNow() { return readClock(CLOCK_REALTIME); }
// CLOCK_MONOTONIC does not advance during suspend on Linux, unlike CLOCK_BOOTTIME.
double monotonicNow() { return readClock(CLOCK_MONOTONIC); }
