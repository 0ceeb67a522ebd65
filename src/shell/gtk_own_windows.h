// The shell's own windows from GTK's toplevels.
#pragma once

#include "platform/desktop_inspection.h"

std::optional<OwnWindow> gtkOwnMainWindow();
std::optional<OwnWindow> gtkOwnKeyWindow();
