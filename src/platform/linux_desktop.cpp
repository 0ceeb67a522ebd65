// The Linux desktop: AT-SPI for accessibility, the session's window system
// for windows and the workspace, GTK for the shell's own windows,
// notifications for the prompts.
#include "platform/atspi/atspi_desktop.h"
#include "platform/atspi/bus/atspi_status.h"
#include "platform/own_windows.h"
#include "platform/session/logind_idle.h"
#include "platform/session/permission_prompts.h"
#include "platform/window_system_choice.h"

#include "core/data_locations.h"

#include <unistd.h>

#include <cstdio>

namespace {

// The shell has no desktop entry in a development build; like any bundled
// application it is named by its own information dictionary.
RunningApplication describedByOwnBundle(RunningApplication app) {
    if (app.pid != static_cast<int32_t>(getpid()))
        return app;
    if (auto name = infoDictionaryString("CFBundleName"))
        app.localizedName = *name;
    if (auto identifier = infoDictionaryString("CFBundleIdentifier"))
        app.bundleIdentifier = *identifier;
    return app;
}

// A window's AXPosition and AXSize are its frame, title bar included, as the
// window list has it. Firefox reports only the inside of its windows; the
// frame around that inside is presented instead, so the window-list match
// holds for it like for every toolkit that reports the frame.
int windowGeometryAttribute(const AXRef& element, const std::string& attribute, AXValue& value) {
    AXValue role;
    const int status = atspiCopyAttributeValue(element, attribute, value);
    if (status != kAXErrorSuccess || atspiCopyAttributeValue(element, "AXRole", role) != kAXErrorSuccess ||
        !std::holds_alternative<std::string>(role) || std::get<std::string>(role) != "AXWindow")
        return status;
    AXValue other;
    const bool isPosition = attribute == "AXPosition";
    if (atspiCopyAttributeValue(element, isPosition ? "AXSize" : "AXPosition", other) != kAXErrorSuccess)
        return status;
    const AXPoint* point = std::get_if<AXPoint>(isPosition ? &value : &other);
    const AXSize* size = std::get_if<AXSize>(isPosition ? &other : &value);
    if (!point || !size)
        return status;
    auto frame = windowSystem().frameOfReportedWindow(CGRect{point->x, point->y, size->width, size->height});
    if (!frame)
        return status;
    if (isPosition)
        value = AXPoint{frame->x, frame->y};
    else
        value = AXSize{frame->width, frame->height};
    return status;
}

class LinuxDesktop final : public DesktopInspection {
public:
    AXRef axCreateApplication(int32_t pid) override { return atspiCreateApplication(pid); }
    int axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) override {
        if (attribute == "AXPosition" || attribute == "AXSize")
            return windowGeometryAttribute(element, attribute, value);
        return atspiCopyAttributeValue(element, attribute, value);
    }
    // AT-SPI has no private window-number call; where the compositor can
    // tell a window's number the window system answers, elsewhere every
    // number comes from the geometric match against the window list.
    AXWindowNumberFunction axLookupWindowNumberFunction() override { return windowSystem().windowNumberFunction(); }
    std::unique_ptr<AXObserver> axCreateObserver(int32_t pid, AXObserverCallback callback) override {
        return atspiCreateObserver(pid, std::move(callback));
    }
    void axWillReadChildren(const std::vector<AXRef>& elements) override { atspiWillReadChildren(elements); }
    int axCopyChildren(const AXRef& element, size_t most, AXValue& value) override {
        return atspiCopyChildren(element, most, value);
    }
    bool axIsProcessTrusted() override { return atspiAccessibilityEnabled(); }
    void axPromptForTrust() override { showAccessibilityPrompt(); }

    std::optional<std::vector<WindowListEntry>> cgWindowList() override { return windowSystem().windowList(); }
    WindowImageFunction cgLookupWindowImageFunction() override { return windowSystem().windowImageFunction(); }
    bool cgPreflightScreenCaptureAccess() override { return windowSystem().grantsWindowAccess(); }
    void cgRequestScreenCaptureAccess() override { windowSystem().promptForWindowAccess(); }

    std::optional<RunningApplication> frontmostApplication() override {
        auto front = windowSystem().frontmostApplication();
        return front ? std::optional(describedByOwnBundle(*front)) : std::nullopt;
    }
    std::vector<RunningApplication> runningApplications() override {
        auto apps = windowSystem().runningApplications();
        for (auto& app : apps)
            app = describedByOwnBundle(app);
        return apps;
    }
    std::optional<OwnWindow> ownMainWindow() override { return shellMainWindow(); }
    std::optional<OwnWindow> ownKeyWindow() override { return shellKeyWindow(); }

    // The window system's own mechanism, else the session's idle hint; the
    // source is named on standard error when it first answers or changes.
    std::optional<UserIdle> userIdle() override {
        auto idle = windowSystem().userIdle();
        if (!idle)
            idle = logindUserIdle();
        const std::string source = idle ? idle->source : "none";
        if (source != idleSource_) {
            std::fprintf(stderr, "tockwise-capture: idle source: %s\n", source.c_str());
            idleSource_ = source;
        }
        return idle;
    }

    bool frontChangeWaiting() override { return windowSystem().frontChangeWaiting(); }

private:
    std::string idleSource_;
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
