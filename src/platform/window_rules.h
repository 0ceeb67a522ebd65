// The rules every window system's backend shares: which application owns a
// window and how it is named, one application per process, and which
// compositor window an accessibility window is. A backend only describes its
// windows in these words; what its window system cannot tell it says so, and
// the rules decide.
#pragma once

#include "platform/application_naming.h"
#include "platform/desktop_inspection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the window system says the window is for. `untold` is a window system
// that names no type (the foreign-toplevel protocol, sway's tree, AT-SPI's
// window roles): it lists only the toplevels an application put up for its
// user, so an untold window counts as a normal one.
enum class WindowKind { normal, dialog, other, untold };

struct WindowDescription {
    int32_t pid = 0; // 0: the window system names no process
    AppIdentityHints naming;
    // The desktop entry the window system found for the window by rules of
    // its own (GNOME Shell's window tracker); used where the installed entries
    // match none of the hints.
    std::optional<DesktopEntry> entryOfWindowSystem;
    WindowKind kind = WindowKind::untold;
    bool skipTaskbar = false; // false where the window system does not tell
    std::string title;
    uint32_t number = 0; // the window system's number for it; 0 when it has none
    bool focused = false;
};

// A normal or dialog window that wants a taskbar entry makes its owner a
// regular application.
bool windowMakesOwnerRegular(const WindowDescription& window);

// The desktop entry's Name and id, through `namer`; else the window system's
// own entry; else what the namer falls back to (the class, the command name).
ApplicationNaming namingOfWindow(const WindowDescription& window, ApplicationNamer& namer);

// The application of one window (the front one): its process, named after
// it, regular when this window makes it so.
RunningApplication applicationOfWindow(const WindowDescription& window, ApplicationNamer& namer);

// One application per process (pid > 0), in the order of its first window:
// regular when any of its windows makes it so, named after its first window
// that does, else after its first window.
std::vector<RunningApplication> applicationsOfWindows(const std::vector<WindowDescription>& windows,
                                                      ApplicationNamer& namer);

// The window an accessibility window of `pid`, titled `title`, stands for,
// among windows listed front to back: of that process's windows the focused
// one with that title, else the front-most one with it; else the process's
// only window; else its focused one (a title that changed in between);
// nullptr when that leaves a choice or the process is not known (pid 0). An
// empty title tells nothing.
const WindowDescription* windowOfAccessibleWindow(const std::vector<WindowDescription>& frontToBack, int32_t pid,
                                                  const std::string& title);
