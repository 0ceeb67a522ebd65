// The user-interface steps of an app-mode start.
#pragma once

enum class ShellStart {
    // Go on with the start-up (with a window shell, or headless without a display).
    proceed,
    // Another instance runs and was asked to show its window; end with status 0.
    anotherInstanceRunning,
};

// Before anything is written or launched: the single-instance check, then,
// when a display is available, the delegate in g_app_delegate, the main menu
// and the status item; and the watch for the session's shutdown.
ShellStart startAppModeShell();
