#include "platform/window_system_choice.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/gnome/gnome_shell_window_system.h"
#include "platform/kwin/kwin_window_system.h"
#include "platform/no_window_system.h"
#include "platform/session_kind.h"
#include "platform/wlroots/wlroots_window_system.h"
#include "platform/x11/x11_window_system.h"

#include <cstdio>
#include <string>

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

std::string namesOf(const std::vector<WindowSystemKind>& kinds) {
    std::string names;
    for (WindowSystemKind kind : kinds)
        names += (names.empty() ? "" : ", ") + std::string(windowSystemKindName(kind));
    return names;
}

// The first backend of the chain that works. When none does, capture goes on
// knowing no windows rather than naming a backend that cannot see any.
std::unique_ptr<WindowSystem> chooseWindowSystem() {
    const auto chain = windowSystemChain(currentSessionFacts());
    for (WindowSystemKind kind : chain)
        if (auto chosen = makeWindowSystem(kind))
            return chosen;
    std::fprintf(stderr, "tockwise-capture: no window system answered (tried: %s); capture goes on without windows\n",
                 namesOf(chain).c_str());
    return makeNoWindowSystem();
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
