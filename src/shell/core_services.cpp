#include "shell/core_services.h"

namespace {
const CoreServices* g_core = nullptr;
} // namespace

// Set by the entry before anything of the module runs.
const CoreServices& core() { return *g_core; }

void useCoreServices(const CoreServices* services) { g_core = services; }
