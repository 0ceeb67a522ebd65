// The shell's own windows (GTK toplevels), as the window-id rule needs them.
// The window module registers where they are found; without it (helper-only
// mode, no display) the shell has no windows.
#pragma once

#include "platform/desktop_inspection.h"

struct OwnWindowsSource {
    std::optional<OwnWindow> (*mainWindow)() = nullptr;
    std::optional<OwnWindow> (*keyWindow)() = nullptr;
};

void registerOwnWindowsSource(OwnWindowsSource source);

std::optional<OwnWindow> shellMainWindow();
std::optional<OwnWindow> shellKeyWindow();
