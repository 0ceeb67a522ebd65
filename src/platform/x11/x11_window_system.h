// The X11 window system: EWMH properties of the window manager, XCB images.
#pragma once

#include "platform/window_system.h"

// Never nullptr: without an X server every answer is "nothing".
std::unique_ptr<WindowSystem> makeX11WindowSystem();
