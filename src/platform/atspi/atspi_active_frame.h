// The window system of any Wayland compositor, from AT-SPI's active frame (no window ids).
#pragma once

#include "platform/window_system.h"

// nullptr when this session has no such compositor to talk to.
std::unique_ptr<WindowSystem> makeActiveFrameWindowSystem();
