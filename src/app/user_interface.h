// The window shell (GTK, WebKit, the status item) is a module of the bundle,
// loaded in app mode only, so the helper never maps those libraries. This is
// the one boundary between the two, typed both ways: what the core asks of the
// module, and the core's services the module may call. The module is built
// with hidden symbols and links nothing of the core but util/, so state the
// core owns reaches it only through CoreServices.
#pragma once

#include "platform/own_windows.h"

#include <string>

typedef struct _GDBusConnection GDBusConnection;
struct BackendTask;

enum class ShellStart {
    // Go on with the start-up (with a window shell, or headless without a display).
    proceed,
    // Another instance runs and was asked to show its window; end with status 0.
    anotherInstanceRunning,
};

// What the module may call in the core.
struct CoreServices {
    std::string (*supportFolder)();
    std::string (*bundleResourceFolder)();
    // True once the backend was asked to quit.
    bool (*quitPending)();
    // True once a stop signal arrived: a modal loop of the module must end.
    bool (*stopRequested)();
    void (*requestBackendQuit)();
    // The backend of this run, for the stops below; the module only hands it back.
    BackendTask* backend;
    void (*shutdownBackendNow)(BackendTask& backend);
    void (*dismissBackendGuard)(BackendTask& backend);
    void (*resetAXObserver)();
    GDBusConnection* (*logindSystemBus)();
    int (*takeLogindDelayInhibitor)(const char* what, const char* who, const char* why);
    // The module hands in where the shell's own windows are found.
    void (*registerOwnWindowsSource)(OwnWindowsSource source);
};

// What the core asks of the module.
struct UserInterface {
    ShellStart (*startAppModeShell)();
    // False when there is no display to show it on.
    bool (*showMissingBackendAlert)();
    // Keeps the backend's window address and shows the window; false when
    // there is no window shell (no display).
    bool (*showAppWindow)(const std::string& address);
};

// The module's one exported function: takes the core's services, which stay
// valid for the life of the process, and answers its table.
inline constexpr const char* kUserInterfaceEntryName = "tockwiseUserInterface";
extern "C" {
using UserInterfaceEntry = const UserInterface* (*)(const CoreServices* core);
}

// The services handed to the module; the first call fixes `backend`, which
// must outlive every call the module makes.
const CoreServices& coreServices(BackendTask& backend);

// Loads Contents/MacOS/libtockwise-ui.so once and connects it to the core
// (own windows, the missing-backend alert, the window address); nullptr when
// it cannot be loaded.
const UserInterface* loadUserInterface(BackendTask& backend);
