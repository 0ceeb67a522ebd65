// What the window script reports about KWin's windows, and how those windows
// read as window-server windows. Pure rules over the report; the bus side
// lives in kwin_window_system.cpp.
#pragma once

#include "platform/desktop_inspection.h"
#include "platform/window_rules.h"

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
// A window in the shared rules' words. KWin's resource name is, for a
// Wayland window, the file name of its executable (an interpreter's, for a
// script) rather than anything the program chose, so the naming takes the
// desktop file name and the resource class (the Wayland app id, an X11
// window's WM_CLASS class), as GNOME's and sway's app id is taken.
WindowDescription kwinWindowDescription(const KWinWindow& window, const std::string& activeId);
// Every window of the report, front to back; popups only with `popups`
// (they have no window of their own on the accessibility side).
std::vector<WindowDescription> kwinWindowDescriptions(const KWinReport& report, bool popups);

// What the front window is, for announcing its changes: the active window
// and its caption; nullopt when none is active.
struct KWinFrontKey {
    std::string id;
    std::string caption;
    bool operator==(const KWinFrontKey&) const = default;
};
std::optional<KWinFrontKey> kwinFrontKey(const KWinReport& report);

// Whether the report in `text` makes another window active than `active`,
// the one of the report before, which it then becomes; a report that makes
// none active makes no change to give way to (it may pass before it
// settles). Unreadable text changes nothing.
bool kwinReportActivates(const std::string& text, std::string& active);

// True when an owner's last window went between the two reports.
bool kwinOwnerDeparted(const KWinReport& before, const KWinReport& after);
