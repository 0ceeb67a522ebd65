#include "platform/user_idle.h"

#include <cstdlib>

namespace {

// A positive number of seconds from the environment, else `fallback`.
double secondsSetting(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return (end && *end == '\0' && seconds > 0 && seconds < 86400) ? seconds : fallback;
}

} // namespace

double userReturnSeconds() { return secondsSetting("TOCKWISE_USER_RETURN_SECONDS", 60); }
double idleNotifySeconds() { return secondsSetting("TOCKWISE_IDLE_NOTIFY_SECONDS", 5); }
