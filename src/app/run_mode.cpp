#include "app/run_mode.h"

#include <cstring>

bool helperOnlyModeRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--helper-only") == 0)
            return true;
    }
    return false;
}
