#include "platform/no_window_system.h"

namespace {

class NoWindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "none"; }
    std::optional<std::vector<WindowListEntry>> windowList() override { return std::nullopt; }
    WindowImageFunction windowImageFunction() override { return nullptr; }
    bool grantsWindowAccess() override { return false; }
    // There is nothing the user could enable that this session would answer.
    void promptForWindowAccess() override {}
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    AXWindowNumberFunction windowNumberFunction() override { return nullptr; }
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }
    // The session's idle hint answers for it.
    std::optional<UserIdle> userIdle() override { return std::nullopt; }
    void startWorkspaceEvents(DesktopEventHandler) override {}
    bool frontChangeWaiting() override { return false; }
};

} // namespace

std::unique_ptr<WindowSystem> makeNoWindowSystem() { return std::make_unique<NoWindowSystem>(); }
