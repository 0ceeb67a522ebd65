#include "platform/x11/x11_window_system.h"

#include "platform/session/permission_prompts.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_idle.h"
#include "platform/x11/x11_workspace_events.h"

namespace {

class X11WindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "X11"; }
    std::optional<std::vector<WindowListEntry>> windowList() override { return x11WindowList(); }
    WindowImageFunction windowImageFunction() override { return x11CaptureWindowImage; }
    bool grantsWindowAccess() override { return x11SessionGrantsCapture(); }
    void promptForWindowAccess() override { showScreenRecordingPrompt(); }
    std::optional<RunningApplication> frontmostApplication() override { return x11FrontmostApplication(); }
    std::vector<RunningApplication> runningApplications() override { return x11RunningApplications(); }
    // X11 windows have no number on AT-SPI: the geometric match finds them.
    AXWindowNumberFunction windowNumberFunction() override { return nullptr; }
    std::optional<CGRect> frameOfReportedWindow(const CGRect& reported) override {
        return x11FrameOfReportedWindow(reported);
    }
    std::optional<UserIdle> userIdle() override { return x11UserIdle(); }
    void startWorkspaceEvents(DesktopEventHandler handler) override {
        startX11IdleWatch(handler);
        startWorkspaceEventSource(std::move(handler));
    }
    bool frontChangeWaiting() override { return x11WorkspaceChangeWaiting(); }
};

} // namespace

std::unique_ptr<WindowSystem> makeX11WindowSystem() { return std::make_unique<X11WindowSystem>(); }
