// The window system of wlroots compositors: titles, app ids and the front
// window from the foreign-toplevel protocol; on sway, processes, window ids
// and rectangles from sway's IPC.
#pragma once

#include "platform/window_system.h"

// nullptr unless the session's Wayland display connects and its compositor
// offers the foreign-toplevel manager.
std::unique_ptr<WindowSystem> makeWlrootsWindowSystem();
