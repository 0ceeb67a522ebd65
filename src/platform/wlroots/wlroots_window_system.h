// The window system of wlroots compositors, through the foreign-toplevel protocol.
#pragma once

#include "platform/window_system.h"

// nullptr when this session has no such compositor to talk to.
std::unique_ptr<WindowSystem> makeWlrootsWindowSystem();
