#include "platform/desktop_events.h"
#include "platform/session/logind_idle.h"
#include "platform/session/session_events.h"
#include "platform/window_system_choice.h"

namespace {

class LinuxDesktopEvents : public DesktopEvents {
public:
    void start(DesktopEventHandler handler) override {
        windowSystem().startWorkspaceEvents(handler);
        startLogindIdleWatch(handler);
        startSessionEventSource(std::move(handler));
    }
};

DesktopEvents* g_installed_events = nullptr;

} // namespace

DesktopEvents& desktopEvents() {
    if (g_installed_events)
        return *g_installed_events;
    static LinuxDesktopEvents linux;
    return linux;
}

void setDesktopEvents(DesktopEvents* events) { g_installed_events = events; }
