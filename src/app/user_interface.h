// The window shell (GTK, WebKit, the status item) is a module of the bundle,
// loaded in app mode only, so the helper never maps those libraries. The core
// reaches it through this table; the module reaches the core's functions
// through the symbols the executable exports.
#pragma once

#include "platform/desktop_inspection.h"

#include <optional>

enum class ShellStart {
    // Go on with the start-up (with a window shell, or headless without a display).
    proceed,
    // Another instance runs and was asked to show its window; end with status 0.
    anotherInstanceRunning,
};

struct UserInterface {
    ShellStart (*startAppModeShell)();
    std::optional<OwnWindow> (*mainWindow)();
    std::optional<OwnWindow> (*keyWindow)();
    // False when there is no display to show it on.
    bool (*showMissingBackendAlert)();
};

// The module's one exported function answers its table.
inline constexpr const char* kUserInterfaceEntryName = "tockwiseUserInterface";
extern "C" {
using UserInterfaceEntry = const UserInterface* (*)();
}

// Loads Contents/MacOS/libtockwise-ui.so once; nullptr when it cannot be loaded.
const UserInterface* loadUserInterface();
// The table when the module was loaded, else nullptr.
const UserInterface* loadedUserInterface();
