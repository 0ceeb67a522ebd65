// What the window script reports about KWin's windows, and how those windows
// read as window-server windows. Pure rules over the report; the bus side
// lives in kwin_window_system.cpp.
#pragma once

#include "platform/desktop_inspection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct KWinWindow {
    std::string id; // KWin's internal id (a UUID)
    uint32_t number = 0;
    std::string caption;
    std::string resourceClass;
    std::string resourceName;
    std::string desktopFileName;
    int32_t pid = 0;
    CGRect frame;
    int type = 0; // KWin's window type (NET::WindowType)
    bool minimized = false;
    bool keepAbove = false;
    bool skipTaskbar = false;
    bool popup = false;
    bool onCurrentDesktop = true;
};

struct KWinReport {
    std::string reason;  // "loaded", "activated", "caption", "added", "removed", ...
    std::string changed; // the id of the window the reason is about, if any
    std::string active;  // the id of the active window; "" when none is
    std::vector<KWinWindow> windows; // front to back
};

// nullopt when the text is not a report (numbers are still 0).
std::optional<KWinReport> parseKWinReport(const std::string& text);

// Window numbers for KWin's UUIDs: the first window seen gets 1, the next 2,
// and a window keeps its number for the life of the process.
class KWinWindowNumbers {
public:
    uint32_t numberFor(const std::string& id);
    void assign(KWinReport& report);

private:
    std::map<std::string, uint32_t> numbers_;
    uint32_t next_ = 1;
};

const KWinWindow* activeKWinWindow(const KWinReport& report);

// The window-server layer of a window; nullopt for what the window list leaves
// out (the desktop, popups, menus and tooltips, minimised windows, windows of
// other desktops).
std::optional<int64_t> kwinWindowLayer(const KWinWindow& window);
// A normal or dialog window that wants a taskbar entry makes its owner a
// regular application.
bool kwinWindowMakesOwnerRegular(const KWinWindow& window);

// The number of the window `pid` shows as `title`: among that owner's
// windows the active one with that caption, else the front-most one with
// it, else the owner's only window; 0 when none fits.
uint32_t kwinWindowNumberFor(const KWinReport& report, int32_t pid, const std::string& title);

// What should follow a new report after `before` (nullopt: the first one,
// which always counts as an activation).
struct KWinReportEvents {
    bool activated = false; // another window is active, or the active one was retitled
    bool terminated = false; // an owner's last window went
};
KWinReportEvents kwinReportEvents(const std::optional<KWinReport>& before, const KWinReport& after);
