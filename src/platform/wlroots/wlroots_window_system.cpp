#include "platform/wlroots/wlroots_window_system.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/front_window_gate.h"
#include "platform/session/permission_prompts.h"
#include "platform/wayland/wayland_idle.h"
#include "platform/wlroots/foreign_toplevels.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_tree.h"
#include "platform/wlroots/wlroots_window_rules.h"
#include "platform/window_rules.h"

#include <glib.h>

#include <limits>

namespace {

// sway's windows; nullopt where there is no sway to ask.
std::optional<std::vector<SwayView>> swayViews(SwayIpc& sway) {
    if (!swaySocketNamed())
        return std::nullopt;
    auto tree = sway.request(kSwayGetTree);
    return tree ? swayViewsOfTree(*tree) : std::nullopt;
}

// Neither the protocol nor sway's tree tells a window's type: the rules
// take it for a normal window.
WindowDescription descriptionOf(const std::string& appId, int32_t pid) {
    WindowDescription description;
    description.pid = pid;
    // A Wayland app id is the desktop id, or at least the program's class.
    description.naming = AppIdentityHints{appId, appId, appId};
    return description;
}

WindowDescription descriptionOf(const SwayView& view) {
    WindowDescription description = descriptionOf(view.appId, view.pid);
    description.title = view.title;
    if (view.conId > 0 && view.conId <= std::numeric_limits<uint32_t>::max())
        description.number = static_cast<uint32_t>(view.conId);
    description.focused = view.focused;
    return description;
}

std::vector<WindowDescription> descriptionsOf(const std::vector<SwayView>& views) {
    std::vector<WindowDescription> descriptions;
    descriptions.reserve(views.size());
    for (const SwayView& view : views)
        descriptions.push_back(descriptionOf(view));
    return descriptions;
}

std::optional<SwayView> viewOfNumber(uint32_t number, const std::vector<SwayView>& views) {
    for (const SwayView& view : views)
        if (view.conId == static_cast<int64_t>(number))
            return view;
    return std::nullopt;
}

// Without sway the protocol names no process: the application whose active
// frame carries the toplevel's title is taken for its owner. An application
// that is not on the accessibility bus stays without one.
int32_t pidThroughAccessibility(const ForeignToplevel& toplevel) {
    auto frame = atspiActiveFrame();
    return frame && frame->title == toplevel.title ? frame->pid : 0;
}

// -- the Screen Recording prompt ---------------------------------------------

void showWindowAccessPrompt() {
    if (!swaySocketNamed()) {
        showPromptNotification(
            "TockWise cannot tell your windows apart",
            "Tockwise Capture reads the titles of your windows from this compositor, but which program owns a "
            "window, its id and its place on the screen only from sway's IPC socket, and this session names "
            "none (SWAYSOCK is not set). On sway, start Tockwise Capture from sway itself (an exec line in "
            "sway's config, or a terminal inside sway) so it inherits SWAYSOCK. On other wlroots compositors "
            "windows are told apart by their titles alone.");
        return;
    }
    showPromptNotification(
        "TockWise cannot tell your windows apart",
        "Tockwise Capture asks sway for your windows, their programs and their places on the screen through "
        "sway's IPC socket (SWAYSOCK), and the socket does not answer. Restart Tockwise Capture from within "
        "the running sway session so it gets that session's socket.");
}

class WlrootsWindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "wlroots"; }

    std::optional<std::vector<WindowListEntry>> windowList() override {
        if (auto views = swayViews(sway_))
            return windowListOfViews(*views);
        return windowListOfToplevels(foreignToplevels());
    }

    // Wayland hands out no window pixels to other clients; what the Screen
    // Recording question needs is that the compositor names the window.
    WindowImageFunction windowImageFunction() override {
        if (!swaySocketNamed())
            return nullptr;
        return [this](uint32_t number) {
            auto views = swayViews(sway_);
            auto view = views ? viewOfNumber(number, *views) : std::nullopt;
            return view && view->visible;
        };
    }

    bool grantsWindowAccess() override { return swayViews(sway_).has_value(); }
    void promptForWindowAccess() override { showWindowAccessPrompt(); }

    std::optional<RunningApplication> frontmostApplication() override {
        auto toplevels = foreignToplevels();
        if (!foreignToplevelsConnected())
            return frontWithoutToplevels();
        auto front = activatedToplevel(toplevels);
        if (!front)
            return std::nullopt;
        int32_t pid = 0;
        if (auto views = swayViews(sway_)) {
            if (auto view = viewShowingToplevel(*front, *views))
                pid = view->pid;
        } else {
            pid = pidThroughAccessibility(*front);
        }
        ApplicationNamer namer;
        return applicationOfWindow(descriptionOf(front->appId, pid), namer);
    }

    std::vector<RunningApplication> runningApplications() override {
        auto views = swayViews(sway_);
        if (!views)
            return activeFrameApplications();
        ApplicationNamer namer;
        return applicationsOfWindows(descriptionsOf(*views), namer);
    }

    // sway's container id for an accessibility window: the process's window
    // of that title.
    AXWindowNumberFunction windowNumberFunction() override {
        if (!swaySocketNamed())
            return nullptr;
        return [this](const AXRef& window, uint32_t& number) {
            auto identity = atspiWindowIdentity(window);
            if (!identity)
                return kAXErrorFailure;
            auto views = swayViews(sway_);
            if (!views)
                return kAXErrorFailure;
            const auto windows = descriptionsOf(*views);
            const WindowDescription* found = windowOfAccessibleWindow(windows, identity->pid, identity->title);
            if (!found || found->number == 0)
                return kAXErrorFailure;
            number = found->number;
            return kAXErrorSuccess;
        };
    }

    // Accessibility's window positions are not global on Wayland: no frame
    // can be told from them.
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }

    // The compositor's idle protocols, on a connection of their own.
    std::optional<UserIdle> userIdle() override { return waylandUserIdle(); }
    void startWorkspaceEvents(DesktopEventHandler handler) override {
        if (post_)
            return;
        watchWaylandIdle(handler);
        post_ = std::move(handler);
        front_.reset(frontWindowKey(knownForeignToplevels()));
        watchForeignToplevels(
            [this](ToplevelEvent event, const ForeignToplevel& toplevel) { onToplevelEvent(event, toplevel); });
        if (swaySocketNamed())
            sway_.watchWindowEvents([this](const std::string& payload) { onSwayWindowEvent(payload); });
    }
    // sway's event socket tells it; the foreign-toplevel protocol's events
    // are heard only as they are dispatched.
    bool frontChangeWaiting() override { return swayEventsChangeTheFront(sway_.windowEventsWaiting()); }

private:
    // While the toplevel connection is being made again: sway's focused
    // view, else the application of AT-SPI's active frame.
    std::optional<RunningApplication> frontWithoutToplevels() {
        auto views = swayViews(sway_);
        if (!views)
            return activeFrameApplication();
        ApplicationNamer namer;
        for (const SwayView& view : *views)
            if (view.focused)
                return applicationOfWindow(descriptionOf(view), namer);
        return std::nullopt;
    }

    static std::vector<WindowListEntry> windowListOfViews(const std::vector<SwayView>& views) {
        ApplicationNamer namer;
        std::vector<WindowListEntry> list;
        for (const SwayView& view : views) {
            if (!view.visible)
                continue;
            WindowListEntry entry;
            entry.layer = 0;
            entry.ownerPid = view.pid;
            entry.ownerName = namingOfWindow(descriptionOf(view), namer).localizedName;
            entry.number = view.conId;
            entry.name = view.title;
            entry.bounds = view.rect;
            list.push_back(entry);
        }
        return list;
    }

    // Without sway: titles and owners' names, the front window first; no
    // processes, numbers or places.
    static std::vector<WindowListEntry> windowListOfToplevels(const std::vector<ForeignToplevel>& toplevels) {
        ApplicationNamer namer;
        std::vector<WindowListEntry> list;
        for (const ForeignToplevel& toplevel : toplevels) {
            WindowListEntry entry;
            entry.layer = 0;
            entry.ownerName = namingOfWindow(descriptionOf(toplevel.appId, 0), namer).localizedName;
            entry.name = toplevel.title;
            list.insert(toplevel.activated ? list.begin() : list.end(), entry);
        }
        return list;
    }

    // -- workspace events ---------------------------------------------------

    void postActivation() {
        if (post_)
            post_(DesktopEvent::applicationActivated);
    }

    void onToplevelEvent(ToplevelEvent event, const ForeignToplevel& toplevel) {
        front_.frontIs(frontWindowKey(knownForeignToplevels()));
        // On sway the window events tell which process lost its last window.
        if (event == ToplevelEvent::closed && !swaySocketNamed() &&
            lastToplevelOfApp(toplevel, knownForeignToplevels()) && post_)
            post_(DesktopEvent::applicationTerminated);
    }

    void onSwayWindowEvent(const std::string& payload) {
        // Every change sway tells of should reach the toplevel connection
        // too: the moment to learn whether sway still serves it.
        checkForeignToplevels();
        std::string change;
        auto view = swayViewOfWindowEvent(payload, &change);
        if (!view || !post_)
            return;
        // Until the toplevel connection is made again, sway's own events
        // tell of switches and titles.
        if ((change == "focus" || change == "title") && !foreignToplevelsConnected()) {
            postActivation();
            return;
        }
        if (change != "close")
            return;
        auto remaining = swayViews(sway_);
        if (remaining && lastViewOfProcess(view->pid, *remaining))
            post_(DesktopEvent::applicationTerminated);
    }

    SwayIpc sway_;
    DesktopEventHandler post_;
    FrontWindowGate<FrontWindowKey> front_{[this] { postActivation(); }};
};

} // namespace

std::unique_ptr<WindowSystem> makeWlrootsWindowSystem() {
    if (!connectForeignToplevels())
        return nullptr;
    return std::make_unique<WlrootsWindowSystem>();
}
