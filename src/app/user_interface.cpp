#include "app/user_interface.h"

#include "core/data_locations.h"
#include "util/files.h"

#include <dlfcn.h>

#include <cstdio>

namespace {
const UserInterface* g_user_interface = nullptr;
bool g_user_interface_tried = false;
} // namespace

const UserInterface* loadUserInterface() {
    if (g_user_interface_tried)
        return g_user_interface;
    g_user_interface_tried = true;
    std::string path = pathJoin(removeLastPathComponent(executablePath()), "libtockwise-ui.so");
    // The module stays loaded for the life of the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "TockWise window shell unavailable: %s\n", dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<UserInterfaceEntry>(dlsym(module, kUserInterfaceEntryName));
    g_user_interface = entry ? entry() : nullptr;
    return g_user_interface;
}

const UserInterface* loadedUserInterface() { return g_user_interface; }
