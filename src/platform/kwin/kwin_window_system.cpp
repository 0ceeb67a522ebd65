#include "platform/kwin/kwin_window_system.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/kwin/kwin_reports.h"
#include "platform/session/permission_prompts.h"
#include "platform/wayland/wayland_idle.h"
#include "platform/window_rules.h"

namespace {

std::vector<WindowListEntry> listOf(const KWinReport& report) {
    ApplicationNamer namer;
    std::vector<WindowListEntry> list;
    for (const KWinWindow& window : report.windows) {
        auto layer = kwinWindowLayer(window);
        if (!layer)
            continue;
        WindowListEntry entry;
        entry.layer = layer;
        entry.number = window.number;
        entry.name = window.caption;
        entry.bounds = window.frame;
        if (window.pid != 0)
            entry.ownerPid = window.pid;
        entry.ownerName = namingOfWindow(kwinWindowDescription(window, report.active), namer).localizedName;
        list.push_back(std::move(entry));
    }
    return list;
}

int numberOfAccessibleWindow(const KWinReport* report, const AXRef& window, uint32_t& number) {
    auto identity = report ? atspiWindowIdentity(window) : std::nullopt;
    if (!identity)
        return kAXErrorFailure;
    const auto windows = kwinWindowDescriptions(*report, false);
    const WindowDescription* found = windowOfAccessibleWindow(windows, identity->pid, identity->title);
    if (!found || found->number == 0)
        return kAXErrorFailure;
    number = found->number;
    return kAXErrorSuccess;
}

class KWinWindowSystem final : public WindowSystem {
public:
    explicit KWinWindowSystem(std::unique_ptr<KWinReports> reports) : reports_(std::move(reports)) {}

    const char* name() const override { return "KWin"; }

    std::optional<std::vector<WindowListEntry>> windowList() override {
        const KWinReport* report = reports_->current();
        if (!report)
            return std::nullopt;
        return listOf(*report);
    }
    // Wayland hands no window's pixels to another client.
    WindowImageFunction windowImageFunction() override { return nullptr; }
    bool grantsWindowAccess() override { return reports_->current() != nullptr; }
    void promptForWindowAccess() override {
        if (reports_->current())
            return;
        if (!reports_->kwinOnBus()) {
            showPromptNotification("Tockwise Capture cannot see your windows",
                                   "KWin does not answer on the session bus (org.kde.KWin). Tockwise Capture "
                                   "lists your windows through a small KWin script and loads it again as soon as "
                                   "KWin is back.");
            return;
        }
        showPromptNotification(
            "Tockwise Capture cannot see your windows",
            "KWin did not run the window script of Tockwise Capture (" + std::string(kKWinScriptResource) +
                " in the application's Resources folder). Check that the file is there and that KWin's scripting "
                "interface (org.kde.KWin, /Scripting) is enabled; until then window titles and window ids come "
                "from accessibility alone.");
    }

    std::optional<RunningApplication> frontmostApplication() override {
        const KWinReport* report = reports_->current();
        if (!report)
            return fallback() ? fallback()->frontmostApplication() : std::nullopt;
        const KWinWindow* active = reports_->frontWindow(*report);
        if (!active || active->pid == 0)
            return std::nullopt;
        ApplicationNamer namer;
        return applicationOfWindow(kwinWindowDescription(*active, active->id), namer);
    }
    std::vector<RunningApplication> runningApplications() override {
        const KWinReport* report = reports_->current();
        if (!report)
            return fallback() ? fallback()->runningApplications() : std::vector<RunningApplication>{};
        ApplicationNamer namer;
        return applicationsOfWindows(kwinWindowDescriptions(*report, true), namer);
    }

    AXWindowNumberFunction windowNumberFunction() override {
        return [this](const AXRef& window, uint32_t& number) {
            return numberOfAccessibleWindow(reports_->current(), window, number);
        };
    }
    // KWin reports frames; accessibility positions are not global on Wayland.
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }

    // KWin's idle protocols, on a Wayland connection of the shell's own: the
    // script's D-Bus reports have no word of input.
    std::optional<UserIdle> userIdle() override { return waylandUserIdle(); }
    // The accessibility side, standing in while the script is silent, tells
    // of nothing before it is dispatched.
    bool frontChangeWaiting() override { return reports_->activationWaiting(); }
    void startWorkspaceEvents(DesktopEventHandler handler) override {
        watchWaylandIdle(handler);
        // While the script is silent, the accessibility side tells of activations.
        reports_->setHandlers(handler, [this, handler] {
            if (fallback())
                fallback()->startWorkspaceEvents(handler);
        });
    }

private:
    WindowSystem* fallback() {
        if (!fallbackMade_) {
            fallbackMade_ = true;
            fallback_ = makeActiveFrameWindowSystem();
        }
        return fallback_.get();
    }

    std::unique_ptr<KWinReports> reports_;
    // AT-SPI's active frame answers while the script does not.
    bool fallbackMade_ = false;
    std::unique_ptr<WindowSystem> fallback_;
};

} // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem() {
    auto reports = KWinReports::start();
    if (!reports)
        return nullptr;
    return std::make_unique<KWinWindowSystem>(std::move(reports));
}
