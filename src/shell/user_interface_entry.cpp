// The module's entry: the table through which the core reaches the shell.
#include "app/user_interface.h"
#include "shell/app_delegate.h"
#include "shell/core_services.h"
#include "shell/gtk_own_windows.h"
#include "shell/missing_backend_dialog.h"
#include "shell/shell_startup.h"

namespace {

bool showAppWindowAt(const std::string& address) {
    if (!g_app_delegate)
        return false;
    g_app_delegate->setAppURL(address);
    g_app_delegate->showAppWindow(nullptr);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const UserInterface* tockwiseUserInterface(
    const CoreServices* services) {
    useCoreServices(services);
    core().registerOwnWindowsSource({gtkOwnMainWindow, gtkOwnKeyWindow});
    static const UserInterface table{startAppModeShell, showMissingBackendDialog, showAppWindowAt};
    return &table;
}
