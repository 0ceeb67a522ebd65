// Which window-system backends fit a session, in the order they are tried.
// Kept apart from the backends so the choice can be tested on its own.
#pragma once

#include <string>
#include <vector>

enum class WindowSystemKind {
    x11,
    gnomeShell,
    kwin,
    wlroots,
    // AT-SPI's active frame: any Wayland compositor, with no window ids.
    accessibilityActiveFrame,
};

struct SessionFacts {
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, colon-separated
    std::string x11Display;     // DISPLAY
};

SessionFacts currentSessionFacts();

// As the start-up line names the backend of that kind.
const char* windowSystemKindName(WindowSystemKind kind);

// On a Wayland session the compositor's own backends (the named desktop's
// first), never the XWayland view of X11; on any other session X11.
std::vector<WindowSystemKind> windowSystemChain(const SessionFacts& session);
