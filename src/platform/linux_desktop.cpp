// The Linux desktop: AT-SPI for accessibility, X11 for windows and the
// workspace, GTK for the shell's own windows, notifications for the prompts.
#include "platform/atspi/atspi_desktop.h"
#include "platform/own_windows.h"
#include "platform/session/permission_prompts.h"
#include "platform/x11/x11_desktop.h"

namespace {

class LinuxDesktop final : public DesktopInspection {
public:
    AXRef axCreateApplication(int32_t pid) override { return atspiCreateApplication(pid); }
    int axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) override {
        return atspiCopyAttributeValue(element, attribute, value);
    }
    // AT-SPI has no private window-number call: every number comes from the
    // geometric match against the window list.
    AXWindowNumberFunction axLookupWindowNumberFunction() override { return nullptr; }
    std::unique_ptr<AXObserver> axCreateObserver(int32_t pid, AXObserverCallback callback) override {
        return atspiCreateObserver(pid, std::move(callback));
    }
    bool axIsProcessTrusted() override { return atspiAccessibilityEnabled(); }
    void axPromptForTrust() override { showAccessibilityPrompt(); }

    std::optional<std::vector<WindowListEntry>> cgWindowList() override { return x11WindowList(); }
    WindowImageFunction cgLookupWindowImageFunction() override { return x11CaptureWindowImage; }
    bool cgPreflightScreenCaptureAccess() override { return x11SessionGrantsCapture(); }
    void cgRequestScreenCaptureAccess() override { showScreenRecordingPrompt(); }

    std::optional<RunningApplication> frontmostApplication() override { return x11FrontmostApplication(); }
    std::vector<RunningApplication> runningApplications() override { return x11RunningApplications(); }
    std::optional<OwnWindow> ownMainWindow() override { return shellMainWindow(); }
    std::optional<OwnWindow> ownKeyWindow() override { return shellKeyWindow(); }
};

DesktopInspection* g_desktop = nullptr;

} // namespace

DesktopInspection& desktopInspection() {
    if (!g_desktop) {
        static LinuxDesktop linuxDesktop;
        g_desktop = &linuxDesktop;
    }
    return *g_desktop;
}

void setDesktopInspection(DesktopInspection* desktop) { g_desktop = desktop; }
