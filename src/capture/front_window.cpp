#include "capture/front_window.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <string_view>

namespace {

// Owners of the system's own windows, never an application's front window.
constexpr std::array<std::string_view, 6> kExcludedOwners = {
    "Window Server", "Dock", "Control Center", "Notification Center", "Spotlight", "loginwindow",
};

constexpr double kFrameTolerance = 2.0;

struct WindowNumberLookup {
    AXWindowNumberFunction fn;
    bool looked = false;
};

WindowNumberLookup& windowNumberLookup() {
    static WindowNumberLookup lookup;
    return lookup;
}

AXRef elementAttribute(const AXRef& element, const char* attribute) {
    AXValue value;
    if (desktopInspection().axCopyAttributeValue(element, attribute, value) != kAXErrorSuccess)
        return nullptr;
    auto* ref = std::get_if<AXRef>(&value);
    return ref ? *ref : nullptr;
}

bool isLayerZero(const WindowListEntry& entry) { return entry.layer.value_or(0) == 0; }

uint32_t numberOf(const WindowListEntry& entry) {
    return entry.number && *entry.number > 0 ? static_cast<uint32_t>(*entry.number) : 0;
}

bool isExcludedOwner(std::string_view owner) {
    for (auto excluded : kExcludedOwners)
        if (owner == excluded)
            return true;
    return false;
}

bool withinTolerance(double a, double b) { return std::fabs(a - b) <= kFrameTolerance; }

bool boundsMatch(const CGRect& bounds, const AXPoint& position, const AXSize& size) {
    return withinTolerance(bounds.x, position.x) && withinTolerance(bounds.y, position.y) &&
           withinTolerance(bounds.width, size.width) && withinTolerance(bounds.height, size.height);
}

uint32_t ownWindowNumber() {
    auto& desktop = desktopInspection();
    if (auto main = desktop.ownMainWindow(); main && main->windowNumber > 0)
        return main->windowNumber;
    if (auto key = desktop.ownKeyWindow(); key && key->windowNumber > 0)
        return key->windowNumber;
    return 0;
}

uint32_t layer0WindowFor(int32_t pid, const std::optional<Layer0Owner>& owner) {
    return owner && owner->pid == pid ? owner->windowId : 0;
}

} // namespace

AXRef copyFrontWindow(const AXRef& appElement) {
    if (!appElement)
        return nullptr;
    for (const char* attribute : {"AXMainWindow", "AXFocusedWindow"})
        if (AXRef window = elementAttribute(appElement, attribute))
            return window;
    AXValue value;
    if (desktopInspection().axCopyAttributeValue(appElement, "AXWindows", value) != kAXErrorSuccess)
        return nullptr;
    auto* windows = std::get_if<std::vector<AXRef>>(&value);
    return windows && !windows->empty() ? windows->front() : nullptr;
}

uint32_t axWindowNumber(const AXRef& windowElement) {
    WindowNumberLookup& lookup = windowNumberLookup();
    if (!lookup.looked) {
        lookup.fn = desktopInspection().axLookupWindowNumberFunction();
        lookup.looked = true;
    }
    if (!lookup.fn || !windowElement)
        return 0;
    uint32_t number = 0;
    return lookup.fn(windowElement, number) == kAXErrorSuccess ? number : 0;
}

void resetWindowNumberLookupForTesting() { windowNumberLookup() = {}; }

uint32_t cgWindowMatchingAXFrame(int32_t pid, const AXRef& windowElement) {
    if (!windowElement)
        return 0;
    auto& desktop = desktopInspection();
    AXValue position;
    AXValue size;
    if (desktop.axCopyAttributeValue(windowElement, "AXPosition", position) != kAXErrorSuccess ||
        desktop.axCopyAttributeValue(windowElement, "AXSize", size) != kAXErrorSuccess)
        return 0;
    auto* point = std::get_if<AXPoint>(&position);
    auto* extent = std::get_if<AXSize>(&size);
    if (!point || !extent)
        return 0;
    auto windows = desktop.cgWindowList();
    if (!windows)
        return 0;
    for (const auto& entry : *windows) {
        if (entry.ownerPid.value_or(0) != pid || !isLayerZero(entry) || !entry.bounds)
            continue;
        if (boundsMatch(*entry.bounds, *point, *extent))
            return numberOf(entry);
    }
    return 0;
}

uint32_t frontWindowNumberForPid(int32_t pid) {
    AXRef app = desktopInspection().axCreateApplication(pid);
    if (!app)
        return 0;
    AXRef window = copyFrontWindow(app);
    uint32_t number = axWindowNumber(window);
    return number != 0 ? number : cgWindowMatchingAXFrame(pid, window);
}

std::optional<Layer0Owner> cgLayer0Owner() {
    auto windows = desktopInspection().cgWindowList();
    if (!windows)
        return std::nullopt;
    for (const auto& entry : *windows) {
        if (!isLayerZero(entry))
            continue;
        const std::string owner = entry.ownerName.value_or("");
        if (owner.empty() || isExcludedOwner(owner))
            continue;
        return Layer0Owner{static_cast<int32_t>(entry.ownerPid.value_or(0)), numberOf(entry)};
    }
    return std::nullopt;
}

Json ownWindowTitleInfo() {
    auto& desktop = desktopInspection();
    std::optional<OwnWindow> window = desktop.ownKeyWindow();
    if (!window)
        window = desktop.ownMainWindow();
    std::string title = window ? window->title : std::string();
    if (title.empty())
        title = "Tockwise Capture";
    return Json{{"title", title}, {"title_source", "own_window"}};
}

uint32_t snapshotWindowId(int32_t pid, bool accessibilityAnswer) {
    const auto owner = cgLayer0Owner();
    if (pid == static_cast<int32_t>(getpid())) {
        uint32_t own = ownWindowNumber();
        return own > 0 ? own : layer0WindowFor(pid, owner);
    }
    if (!accessibilityAnswer)
        return layer0WindowFor(pid, owner);
    // An application that is not on the accessibility bus at all (xterm and
    // other plain X clients) has no element to ask: its number comes from the
    // window list, as without accessibility access.
    if (pid > 0 && !desktopInspection().axCreateApplication(pid))
        return layer0WindowFor(pid, owner);
    return frontWindowNumberForPid(pid);
}
