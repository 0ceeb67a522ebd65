#include "platform/x11/x11_desktop.h"

// Placeholders until the X11 inspection lands.
std::optional<std::vector<WindowListEntry>> x11WindowList() { return std::nullopt; }
bool x11CaptureWindowImage(uint32_t) { return false; }
bool x11SessionGrantsCapture() { return false; }
std::optional<RunningApplication> x11FrontmostApplication() { return std::nullopt; }
std::vector<RunningApplication> x11RunningApplications() { return {}; }
