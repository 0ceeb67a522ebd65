#include "platform/wlroots/wlroots_window_system.h"

std::unique_ptr<WindowSystem> makeWlrootsWindowSystem() { return nullptr; }
