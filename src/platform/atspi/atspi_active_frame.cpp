#include "platform/atspi/atspi_active_frame.h"

std::unique_ptr<WindowSystem> makeActiveFrameWindowSystem() { return nullptr; }
