#include "app/app_mode.h"

#include <cstdio>

int runAppMode(const std::string&, const std::string&) {
    std::fputs("TockWise backend not available in this build\n", stderr);
    return 1;
}
