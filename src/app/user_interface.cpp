#include "app/user_interface.h"

#include "backend/backend_launch.h"
#include "backend/backend_quit.h"
#include "backend/missing_backend_alert.h"
#include "backend/supervision_loop.h"
#include "capture/ax_observer.h"
#include "core/data_locations.h"
#include "core/process_state.h"
#include "platform/session/logind.h"
#include "util/files.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

const UserInterface* g_user_interface = nullptr;
bool g_user_interface_tried = false;

bool quitPending() { return g_quit_requested_at > 0; }
bool stopRequested() { return g_stop != 0; }

void connectToCore(const UserInterface& ui) {
    setMissingBackendAlertPresenter(ui.showMissingBackendAlert);
    setWindowAddressPresenter(ui.showAppWindow);
}

} // namespace

const CoreServices& coreServices(BackendTask& backend) {
    static const CoreServices services{
        supportFolder,      bundleResourceFolder, quitPending,         stopRequested,
        requestBackendQuit, &backend,             shutdownBackendNow,  dismissBackendGuard,
        resetAXObserver,    logindSystemBus,      takeLogindDelayInhibitor, registerOwnWindowsSource,
    };
    return services;
}

const UserInterface* loadUserInterface(BackendTask& backend) {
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
    g_user_interface = entry ? entry(&coreServices(backend)) : nullptr;
    if (g_user_interface)
        connectToCore(*g_user_interface);
    return g_user_interface;
}
