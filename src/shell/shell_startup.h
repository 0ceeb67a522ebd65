// The user-interface steps of an app-mode start.
#pragma once

#include "app/user_interface.h"

// Before anything is written or launched: the single-instance check, then,
// when a display is available, the delegate in g_app_delegate, the main menu
// and the status item; and the watch for the session's shutdown.
ShellStart startAppModeShell();
