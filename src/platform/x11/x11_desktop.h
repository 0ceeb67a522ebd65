// The X11 side of desktop inspection: window list, window image, workspace.
#pragma once

#include "platform/desktop_inspection.h"

std::optional<std::vector<WindowListEntry>> x11WindowList();
// The frame of the managed window whose frame or inside is `reported` (see
// frameOfReportedWindow); nullopt when there is none.
std::optional<CGRect> x11FrameOfReportedWindow(const CGRect& reported);
// Takes a 1 x 1 image of the window; true when the server returned one.
bool x11CaptureWindowImage(uint32_t windowNumber);
// Capture is open to every client of an X11 session.
bool x11SessionGrantsCapture();
std::optional<RunningApplication> x11FrontmostApplication();
std::vector<RunningApplication> x11RunningApplications();
