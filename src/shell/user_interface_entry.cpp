// The module's entry: the table through which the core reaches the shell.
#include "app/user_interface.h"
#include "platform/gtk/gtk_own_windows.h"
#include "shell/missing_backend_dialog.h"
#include "shell/shell_startup.h"

extern "C" __attribute__((visibility("default"))) const UserInterface* tockwiseUserInterface() {
    static const UserInterface table{startAppModeShell, gtkOwnMainWindow, gtkOwnKeyWindow, showMissingBackendDialog};
    return &table;
}
