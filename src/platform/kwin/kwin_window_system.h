// The window system of KDE Plasma, through the project's own KWin script.
#pragma once

#include "platform/window_system.h"

// nullptr when this session has no such compositor to talk to.
std::unique_ptr<WindowSystem> makeKWinWindowSystem();
