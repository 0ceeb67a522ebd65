#include "platform/kwin/kwin_window_model.h"

#include "platform/x11/x11_window_rules.h"
#include "util/json.h"

#include <set>

namespace {

// KWin's window types (NET::WindowType), as the script passes them on.
enum KWinType {
    kNormal = 0,
    kDesktop = 1,
    kDock = 2,
    kToolbar = 3,
    kMenu = 4,
    kDialog = 5,
    kOverride = 6,
    kTopMenu = 7,
    kUtility = 8,
    kSplash = 9,
    kDropdownMenu = 10,
    kPopupMenu = 11,
    kTooltip = 12,
    kNotification = 13,
    kComboBox = 14,
    kDndIcon = 15,
    kOnScreenDisplay = 16,
    kCriticalNotification = 17,
    kAppletPopup = 18,
};

// nullopt for the short-lived surfaces an X11 window list never holds either.
std::optional<WindowType> ewmhType(int type) {
    switch (type) {
    case kDesktop:
        return WindowType::Desktop;
    case kDock:
    case kTopMenu:
    case kAppletPopup:
        return WindowType::Dock;
    case kToolbar:
        return WindowType::Toolbar;
    case kMenu:
        return WindowType::Menu;
    case kDialog:
        return WindowType::Dialog;
    case kUtility:
        return WindowType::Utility;
    case kSplash:
        return WindowType::Splash;
    case kNotification:
    case kCriticalNotification:
    case kOnScreenDisplay:
        return WindowType::Notification;
    case kOverride:
    case kDropdownMenu:
    case kPopupMenu:
    case kTooltip:
    case kComboBox:
    case kDndIcon:
        return std::nullopt;
    default:
        return WindowType::Normal;
    }
}

std::string textOf(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double numberOf(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flagOf(const Json& object, const char* key, bool otherwise) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}

std::optional<KWinWindow> windowOf(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    KWinWindow window;
    window.id = textOf(object, "id");
    if (window.id.empty())
        return std::nullopt;
    window.caption = textOf(object, "caption");
    window.resourceClass = textOf(object, "resourceClass");
    window.resourceName = textOf(object, "resourceName");
    window.desktopFileName = textOf(object, "desktopFileName");
    const double pid = numberOf(object, "pid");
    window.pid = pid > 0 && pid <= INT32_MAX ? static_cast<int32_t>(pid) : 0;
    window.frame = CGRect{numberOf(object, "x"), numberOf(object, "y"), numberOf(object, "width"),
                          numberOf(object, "height")};
    window.type = static_cast<int>(numberOf(object, "type"));
    window.minimized = flagOf(object, "minimized", false);
    window.keepAbove = flagOf(object, "keepAbove", false);
    window.skipTaskbar = flagOf(object, "skipTaskbar", false);
    window.popup = flagOf(object, "popup", false);
    window.onCurrentDesktop = flagOf(object, "onCurrentDesktop", true);
    return window;
}

WindowStates statesOf(const KWinWindow& window) {
    return WindowStates{window.minimized, window.keepAbove, window.skipTaskbar};
}

std::vector<int32_t> ownersOf(const KWinReport& report) {
    std::vector<int32_t> owners;
    for (const KWinWindow& window : report.windows)
        owners.push_back(window.pid);
    return owners;
}

} // namespace

std::optional<KWinReport> parseKWinReport(const std::string& text) {
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    auto windows = parsed.find("windows");
    if (windows == parsed.end() || !windows->is_array())
        return std::nullopt;
    KWinReport report;
    report.reason = textOf(parsed, "reason");
    report.changed = textOf(parsed, "changed");
    report.active = textOf(parsed, "active");
    std::set<std::string> seen;
    for (const Json& entry : *windows) {
        auto window = windowOf(entry);
        if (window && seen.insert(window->id).second)
            report.windows.push_back(std::move(*window));
    }
    return report;
}

uint32_t KWinWindowNumbers::numberFor(const std::string& id) {
    auto [it, inserted] = numbers_.try_emplace(id, next_);
    if (inserted)
        ++next_;
    return it->second;
}

void KWinWindowNumbers::assign(KWinReport& report) {
    for (KWinWindow& window : report.windows)
        window.number = numberFor(window.id);
}

const KWinWindow* activeKWinWindow(const KWinReport& report) {
    for (const KWinWindow& window : report.windows)
        if (!report.active.empty() && window.id == report.active)
            return &window;
    return nullptr;
}

std::optional<int64_t> kwinWindowLayer(const KWinWindow& window) {
    if (window.popup || window.minimized || !window.onCurrentDesktop)
        return std::nullopt;
    auto type = ewmhType(window.type);
    if (!type)
        return std::nullopt;
    return windowLayer(*type, statesOf(window));
}

WindowDescription kwinWindowDescription(const KWinWindow& window, const std::string& activeId) {
    WindowDescription description;
    description.pid = window.pid;
    description.naming = AppIdentityHints{window.desktopFileName, window.resourceClass, window.resourceClass};
    auto type = ewmhType(window.type);
    description.kind = type && !window.popup ? windowKindOf(*type) : WindowKind::other;
    description.skipTaskbar = window.skipTaskbar;
    description.title = window.caption;
    description.number = window.number;
    description.focused = !activeId.empty() && window.id == activeId;
    return description;
}

std::vector<WindowDescription> kwinWindowDescriptions(const KWinReport& report, bool popups) {
    std::vector<WindowDescription> descriptions;
    descriptions.reserve(report.windows.size());
    for (const KWinWindow& window : report.windows) {
        if (popups || !window.popup)
            descriptions.push_back(kwinWindowDescription(window, report.active));
    }
    return descriptions;
}

std::optional<KWinFrontKey> kwinFrontKey(const KWinReport& report) {
    if (report.active.empty())
        return std::nullopt;
    const KWinWindow* active = activeKWinWindow(report);
    return KWinFrontKey{report.active, active ? active->caption : ""};
}

bool kwinOwnerDeparted(const KWinReport& before, const KWinReport& after) {
    return !departedOwners(ownersOf(before), ownersOf(after)).empty();
}

bool kwinReportActivates(const std::string& text, std::string& active) {
    auto report = parseKWinReport(text);
    if (!report)
        return false;
    const bool activates = !report->active.empty() && report->active != active;
    active = report->active;
    return activates;
}
