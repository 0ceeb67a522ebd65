// How long the user has been away from the keyboard and pointer, as the
// session's own idle mechanism tells it, and when input counts as a return.
#pragma once

#include <cstdint>
#include <string>

struct UserIdle {
    uint64_t seconds = 0; // since the last input anywhere in the session; 0 while active
    std::string source;   // the mechanism that told it
};

// Input after at least this long without any is a return, written at once
// (TOCKWISE_USER_RETURN_SECONDS; 60 s).
double userReturnSeconds();
// The timeout asked of the mechanisms that only tell "idle after T" and
// "resumed" (TOCKWISE_IDLE_NOTIFY_SECONDS; 5 s): idle time counts from T.
double idleNotifySeconds();
