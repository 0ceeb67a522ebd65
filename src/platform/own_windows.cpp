#include "platform/own_windows.h"

#include "app/user_interface.h"

// Without the window shell (helper-only mode, no display) the shell has no windows.
std::optional<OwnWindow> shellMainWindow() {
    const UserInterface* ui = loadedUserInterface();
    return ui ? ui->mainWindow() : std::nullopt;
}

std::optional<OwnWindow> shellKeyWindow() {
    const UserInterface* ui = loadedUserInterface();
    return ui ? ui->keyWindow() : std::nullopt;
}
