// The shell's own windows (GTK toplevels), as the window-id rule needs them.
#pragma once

#include "platform/desktop_inspection.h"

std::optional<OwnWindow> shellMainWindow();
std::optional<OwnWindow> shellKeyWindow();
