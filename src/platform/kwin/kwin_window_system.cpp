#include "platform/kwin/kwin_window_system.h"

std::unique_ptr<WindowSystem> makeKWinWindowSystem() { return nullptr; }
