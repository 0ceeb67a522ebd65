// The window side of any Wayland compositor as AT-SPI tells it: the frame
// with the active state names the front application, its process and its
// title. There is no window list and no window number. Compositor backends
// fall back to these answers where their own source is missing.
#pragma once

#include "platform/window_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ActiveFrame {
    int32_t pid = 0;
    std::string applicationName; // the AT-SPI application's name
    std::string title;           // the frame's name
};

// The active frame on the accessibility bus; nullopt when no frame is active
// (or there is no accessibility bus).
std::optional<ActiveFrame> atspiActiveFrame();
// The application of the active frame, named as the desktop names it.
std::optional<RunningApplication> activeFrameApplication();
// Every process on the accessibility bus, once; regular when it has a window.
std::vector<RunningApplication> activeFrameApplications();
// Posts applicationActivated when a frame becomes active and
// applicationTerminated when a frame goes away; starts once per process.
void startActiveFrameEvents(DesktopEventHandler handler);

// nullptr when there is no accessibility bus to ask.
std::unique_ptr<WindowSystem> makeActiveFrameWindowSystem();
