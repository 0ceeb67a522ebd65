#include "permissions/permission_probes.h"

#include "platform/desktop_inspection.h"
#include "platform/snapshot_scope.h"

#include <unistd.h>

#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// File managers and browsers always have windows, so they are tried first:
// the macOS identifiers, then their desktop-entry ids on Linux.
constexpr std::array<std::string_view, 2> kPreferredIdentifiers = {"com.apple.finder", "org.gnome.Nautilus"};
constexpr std::array<std::string_view, 4> kPreferredIdentifierPrefixes = {"com.google.Chrome", "google-chrome",
                                                                          "chromium", "org.chromium.Chromium"};

bool isPreferredTarget(std::string_view identifier) {
    for (auto exact : kPreferredIdentifiers) {
        if (identifier == exact)
            return true;
    }
    for (auto prefix : kPreferredIdentifierPrefixes) {
        if (identifier.starts_with(prefix))
            return true;
    }
    return false;
}

int32_t ownPid() { return static_cast<int32_t>(getpid()); }

} // namespace

// Each answer is one look at the desktop: what it reads holds for that look.
bool accessibilityGranted() {
    SnapshotScope look;
    if (desktopInspection().axIsProcessTrusted())
        return true;
    return accessibilityWorksFunctionally();
}

bool accessibilityWorksFunctionally() {
    std::vector<int32_t> preferred;
    std::vector<int32_t> others;
    for (const auto& app : desktopInspection().runningApplications()) {
        if (app.activationPolicy != kActivationPolicyRegular || app.pid == ownPid())
            continue;
        if (isPreferredTarget(app.bundleIdentifier.value_or("")))
            preferred.push_back(app.pid);
        else if (app.localizedName && !app.localizedName->empty())
            others.push_back(app.pid);
    }
    for (const auto* targets : {&preferred, &others}) {
        for (int32_t pid : *targets) {
            if (accessibilityWorksForPid(pid))
                return true;
        }
    }
    return false;
}

bool accessibilityWorksForPid(int32_t pid) {
    if (pid <= 0)
        return false;
    DesktopInspection& desktop = desktopInspection();
    AXRef application = desktop.axCreateApplication(pid);
    if (!application)
        return false;
    AXValue windows;
    int status = desktop.axCopyAttributeValue(application, "AXWindows", windows);
    const auto* list = std::get_if<std::vector<AXRef>>(&windows);
    return status == kAXErrorSuccess && list && !list->empty();
}

bool screenRecordingGranted() {
    SnapshotScope look;
    if (desktopInspection().cgPreflightScreenCaptureAccess())
        return true;
    return screenRecordingWorksFunctionally();
}

bool screenRecordingWorksFunctionally() {
    DesktopInspection& desktop = desktopInspection();
    auto windows = desktop.cgWindowList();
    if (!windows)
        return false;
    for (const auto& entry : *windows) {
        if (entry.ownerPid.value_or(0) == ownPid())
            continue;
        if (entry.layer.value_or(0) != 0)
            continue;
        if (!entry.number || *entry.number <= 0 || *entry.number > std::numeric_limits<uint32_t>::max())
            continue;
        // Looked up for every window: the answer is never kept.
        WindowImageFunction capture = desktop.cgLookupWindowImageFunction();
        if (capture && capture(static_cast<uint32_t>(*entry.number)))
            return true;
    }
    return false;
}
