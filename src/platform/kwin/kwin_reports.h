// The window script's reports: the shell's object on the session bus, which
// only KWin's connection may call; the script, loaded into KWin (again when
// KWin comes back) and unloaded when the shell exits; the latest report.
#pragma once

#include "platform/desktop_events.h"
#include "platform/kwin/kwin_window_model.h"

#include <functional>

// The script in the bundle's Resources folder.
constexpr const char* kKWinScriptResource = "tockwise-kwin-window-report.js";

// Exports the object and loads the script; false when KWin's scripting
// interface does not answer on the session bus.
bool startKWinReports();

// Activations and ended applications go to `handler`; `scriptSilent` runs
// once, when the script turns out missing or stops reporting.
void setKWinReportHandlers(DesktopEventHandler handler, std::function<void()> scriptSilent);

// The latest report (right after the script started, waited for a moment);
// nullptr while the script does not report.
const KWinReport* currentKWinReport();
// The active window; while KWin passes through "none", still the one that was.
const KWinWindow* kwinFrontWindow(const KWinReport& report);
// Whether KWin is on the session bus at all.
bool kwinOnBus();
// A report that makes another window active has reached the bus connection
// and waits to be heard on the main context.
bool kwinActivationWaiting();
