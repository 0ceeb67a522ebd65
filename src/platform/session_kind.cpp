#include "platform/session_kind.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool desktopNamed(const std::string& currentDesktop, const char* wanted) {
    std::istringstream names(lowered(currentDesktop));
    std::string name;
    while (std::getline(names, name, ':'))
        if (name == wanted)
            return true;
    return false;
}

bool isWaylandSession(const SessionFacts& session) {
    if (!session.sessionType.empty())
        return lowered(session.sessionType) == "wayland";
    return !session.waylandDisplay.empty();
}

} // namespace

SessionFacts currentSessionFacts() {
    return SessionFacts{environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"),
                        environment("XDG_CURRENT_DESKTOP"), environment("DISPLAY")};
}

const char* windowSystemKindName(WindowSystemKind kind) {
    switch (kind) {
    case WindowSystemKind::x11:
        return "X11";
    case WindowSystemKind::gnomeShell:
        return "GNOME Shell";
    case WindowSystemKind::kwin:
        return "KWin";
    case WindowSystemKind::wlroots:
        return "wlroots";
    case WindowSystemKind::accessibilityActiveFrame:
        return "AT-SPI active frame";
    }
    return "";
}

std::vector<WindowSystemKind> windowSystemChain(const SessionFacts& session) {
    if (!isWaylandSession(session))
        return {WindowSystemKind::x11};
    std::vector<WindowSystemKind> chain;
    if (desktopNamed(session.currentDesktop, "gnome"))
        chain.push_back(WindowSystemKind::gnomeShell);
    if (desktopNamed(session.currentDesktop, "kde"))
        chain.push_back(WindowSystemKind::kwin);
    chain.push_back(WindowSystemKind::wlroots);
    chain.push_back(WindowSystemKind::accessibilityActiveFrame);
    return chain;
}
