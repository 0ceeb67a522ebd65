#include "platform/window_system_choice.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/gnome/gnome_shell_window_system.h"
#include "platform/kwin/kwin_window_system.h"
#include "platform/session_kind.h"
#include "platform/wlroots/wlroots_window_system.h"
#include "platform/x11/x11_window_system.h"

#include <cstdio>

namespace {

std::unique_ptr<WindowSystem> makeWindowSystem(WindowSystemKind kind) {
    switch (kind) {
    case WindowSystemKind::x11:
        return makeX11WindowSystem();
    case WindowSystemKind::gnomeShell:
        return makeGnomeShellWindowSystem();
    case WindowSystemKind::kwin:
        return makeKWinWindowSystem();
    case WindowSystemKind::wlroots:
        return makeWlrootsWindowSystem();
    case WindowSystemKind::accessibilityActiveFrame:
        return makeActiveFrameWindowSystem();
    }
    return nullptr;
}

// The first backend of the chain that works; X11 when none does, so a
// session with no display at all still answers "nothing" the usual way.
std::unique_ptr<WindowSystem> chooseWindowSystem() {
    for (WindowSystemKind kind : windowSystemChain(currentSessionFacts()))
        if (auto chosen = makeWindowSystem(kind))
            return chosen;
    return makeX11WindowSystem();
}

} // namespace

WindowSystem& windowSystem() {
    static std::unique_ptr<WindowSystem> chosen = [] {
        auto system = chooseWindowSystem();
        std::fprintf(stderr, "tockwise-capture: desktop backend: %s\n", system->name());
        return system;
    }();
    return *chosen;
}
