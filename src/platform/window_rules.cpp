#include "platform/window_rules.h"

#include <map>

bool windowMakesOwnerRegular(const WindowDescription& window) {
    const bool shown = window.kind == WindowKind::normal || window.kind == WindowKind::dialog ||
                       window.kind == WindowKind::untold;
    return shown && !window.skipTaskbar;
}

ApplicationNaming namingOfWindow(const WindowDescription& window, ApplicationNamer& namer) {
    ApplicationNaming naming = namer.name(window.naming, window.pid);
    if (naming.bundleIdentifier || !window.entryOfWindowSystem)
        return naming;
    naming.bundleIdentifier = window.entryOfWindowSystem->id;
    if (!window.entryOfWindowSystem->name.empty())
        naming.localizedName = window.entryOfWindowSystem->name;
    return naming;
}

namespace {

RunningApplication applicationNamedAfter(const WindowDescription& window, bool regular, ApplicationNamer& namer) {
    ApplicationNaming naming = namingOfWindow(window, namer);
    RunningApplication app;
    app.pid = window.pid;
    app.activationPolicy = regular ? kActivationPolicyRegular : kActivationPolicyAccessory;
    app.localizedName = naming.localizedName;
    app.bundleIdentifier = naming.bundleIdentifier;
    return app;
}

} // namespace

RunningApplication applicationOfWindow(const WindowDescription& window, ApplicationNamer& namer) {
    return applicationNamedAfter(window, windowMakesOwnerRegular(window), namer);
}

std::vector<RunningApplication> applicationsOfWindows(const std::vector<WindowDescription>& windows,
                                                      ApplicationNamer& namer) {
    std::vector<const WindowDescription*> namedAfter;
    std::vector<bool> regular;
    std::map<int32_t, size_t> indexOfPid;
    for (const WindowDescription& window : windows) {
        if (window.pid <= 0)
            continue;
        auto [it, inserted] = indexOfPid.try_emplace(window.pid, namedAfter.size());
        if (inserted) {
            namedAfter.push_back(&window);
            regular.push_back(false);
        }
        if (!regular[it->second] && windowMakesOwnerRegular(window)) {
            regular[it->second] = true;
            namedAfter[it->second] = &window;
        }
    }
    std::vector<RunningApplication> apps;
    apps.reserve(namedAfter.size());
    for (size_t i = 0; i < namedAfter.size(); ++i)
        apps.push_back(applicationNamedAfter(*namedAfter[i], regular[i], namer));
    return apps;
}

const WindowDescription* windowOfAccessibleWindow(const std::vector<WindowDescription>& frontToBack, int32_t pid,
                                                  const std::string& title) {
    if (pid <= 0)
        return nullptr;
    const WindowDescription* titled = nullptr;
    const WindowDescription* focused = nullptr;
    const WindowDescription* only = nullptr;
    int owned = 0;
    for (const WindowDescription& window : frontToBack) {
        if (window.pid != pid)
            continue;
        ++owned;
        only = &window;
        if (window.focused)
            focused = &window;
        if (title.empty() || window.title != title)
            continue;
        if (window.focused)
            return &window;
        if (!titled)
            titled = &window;
    }
    if (titled)
        return titled;
    if (owned == 1)
        return only;
    return focused;
}
