// The window system of GNOME Shell, through the project's own Shell extension on the session bus.
#pragma once

#include "platform/window_system.h"

// nullptr when this session has no such compositor to talk to.
std::unique_ptr<WindowSystem> makeGnomeShellWindowSystem();
