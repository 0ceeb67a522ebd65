#include "platform/atspi/atspi_active_frame.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"
#include "platform/session/permission_prompts.h"
#include "platform/window_rules.h"

#include <cstring>
#include <functional>
#include <utility>

namespace {

struct BusApplication {
    GObjectPtr<AtspiAccessible> accessible;
    int32_t pid = 0;
};

std::vector<BusApplication> busApplications() {
    std::vector<BusApplication> applications;
    if (!atspiReady())
        return applications;
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    auto count = atspiChildCount(desktop.get());
    for (int i = 0; count && i < *count; ++i) {
        BusApplication application{atspiChildAt(desktop.get(), i), 0};
        // A silenced application counts as gone.
        application.pid = application.accessible ? atspiProcessOf(application.accessible.get()) : 0;
        if (application.pid > 0)
            applications.push_back(std::move(application));
    }
    return applications;
}

bool isWindow(AtspiAccessible* accessible) {
    AtspiRole role = ATSPI_ROLE_INVALID;
    return atspiCall(accessible, [&](GError** error) { role = atspi_accessible_get_role(accessible, error); }) &&
           atspiRoleIsWindow(role);
}

// Calls `visit` with each window of the application until it answers true.
bool anyWindow(AtspiAccessible* application, const std::function<bool(AtspiAccessible*)>& visit) {
    auto count = atspiChildCount(application);
    for (int i = 0; count && i < *count; ++i) {
        auto child = atspiChildAt(application, i);
        if (child && isWindow(child.get()) && visit(child.get()))
            return true;
    }
    return false;
}

// AT-SPI's window roles tell no window type: an application with a window
// counts as shown, one without is described with a window of another kind.
WindowDescription descriptionOf(int32_t pid, const std::string& applicationName, bool hasWindow) {
    WindowDescription description;
    description.pid = pid;
    // The AT-SPI name is the toolkit's program name, which is also what a
    // desktop entry of the same id would be found by.
    description.naming.wmInstance = applicationName;
    description.naming.wmClass = applicationName;
    description.kind = hasWindow ? WindowKind::untold : WindowKind::other;
    return description;
}

DesktopEventHandler& activeFrameHandler() {
    static DesktopEventHandler handler;
    return handler;
}

void onFrameEvent(AtspiEvent* event, void*) {
    if (event && event->type && activeFrameHandler()) {
        if (std::strcmp(event->type, "window:destroy") == 0)
            activeFrameHandler()(DesktopEvent::applicationTerminated);
        else if (std::strcmp(event->type, "window:activate") == 0 || event->detail1 == 1)
            activeFrameHandler()(DesktopEvent::applicationActivated);
    }
    if (event)
        g_boxed_free(ATSPI_TYPE_EVENT, event);
}

constexpr const char* kFrameEvents[] = {"window:activate", "window:destroy", "object:state-changed:active"};

// Kept for the life of the process, like the observer's listener, and
// registered on every bus libatspi joins.
AtspiEventListener*& frameListener() {
    static AtspiEventListener* listener = nullptr;
    return listener;
}

void listenForFrames() {
    if (!frameListener())
        return;
    for (const char* type : kFrameEvents) {
        g_autoptr(GError) error = nullptr;
        atspi_event_listener_register(frameListener(), type, &error);
    }
}

void leaveFrames() {
    if (!frameListener())
        return;
    for (const char* type : kFrameEvents)
        atspi_event_listener_deregister(frameListener(), type, nullptr);
}

[[maybe_unused]] const bool g_follows_bus = atspiOnBusChange(leaveFrames, listenForFrames);

void showActiveFramePrompt() {
    showPromptNotification(
        "TockWise cannot read your window list",
        "This desktop tells other programs only which window is active, through its accessibility interface. "
        "Tockwise Capture records the front application and its title from there, but cannot tell your "
        "windows apart by number.");
}

class ActiveFrameWindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "AT-SPI active frame"; }
    std::optional<std::vector<WindowListEntry>> windowList() override { return std::nullopt; }
    WindowImageFunction windowImageFunction() override { return nullptr; }
    bool grantsWindowAccess() override { return false; }
    void promptForWindowAccess() override { showActiveFramePrompt(); }
    std::optional<RunningApplication> frontmostApplication() override { return activeFrameApplication(); }
    std::vector<RunningApplication> runningApplications() override { return activeFrameApplications(); }
    AXWindowNumberFunction windowNumberFunction() override { return nullptr; }
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }
    // The session's idle hint answers for it.
    std::optional<UserIdle> userIdle() override { return std::nullopt; }
    void startWorkspaceEvents(DesktopEventHandler handler) override { startActiveFrameEvents(std::move(handler)); }
    // The accessibility bus's events are heard only as they are dispatched.
    bool frontChangeWaiting() override { return false; }
};

} // namespace

std::optional<ActiveFrame> atspiActiveFrame() {
    for (const BusApplication& application : busApplications()) {
        std::optional<ActiveFrame> found;
        anyWindow(application.accessible.get(), [&](AtspiAccessible* window) {
            if (!atspiHasState(window, ATSPI_STATE_ACTIVE))
                return false;
            found = ActiveFrame{application.pid, atspiName(application.accessible.get()).value_or(""),
                                atspiName(window).value_or("")};
            return true;
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<RunningApplication> activeFrameApplication() {
    auto frame = atspiActiveFrame();
    if (!frame)
        return std::nullopt;
    ApplicationNamer namer;
    return applicationOfWindow(descriptionOf(frame->pid, frame->applicationName, true), namer);
}

std::vector<RunningApplication> activeFrameApplications() {
    std::vector<WindowDescription> descriptions;
    for (const BusApplication& application : busApplications()) {
        AtspiAccessible* accessible = application.accessible.get();
        const bool hasWindow = anyWindow(accessible, [](AtspiAccessible*) { return true; });
        descriptions.push_back(descriptionOf(application.pid, atspiName(accessible).value_or(""), hasWindow));
    }
    ApplicationNamer namer;
    return applicationsOfWindows(descriptions, namer);
}

void startActiveFrameEvents(DesktopEventHandler handler) {
    if (frameListener() || !atspiReady())
        return;
    activeFrameHandler() = std::move(handler);
    frameListener() = atspi_event_listener_new(onFrameEvent, nullptr, nullptr);
    listenForFrames();
}

std::unique_ptr<WindowSystem> makeActiveFrameWindowSystem() {
    if (!atspiReady())
        return nullptr;
    return std::make_unique<ActiveFrameWindowSystem>();
}
