#include "platform/x11/x11_window_rules.h"

#include <set>

WindowType primaryWindowType(const std::vector<WindowType>& types) {
    for (WindowType type : types) {
        if (type != WindowType::Other)
            return type;
    }
    return WindowType::Normal;
}

std::optional<int64_t> windowLayer(WindowType type, const WindowStates& states) {
    switch (type) {
    case WindowType::Desktop:
        return std::nullopt;
    case WindowType::Dock:
        return kLayerDock;
    case WindowType::Notification:
        return kLayerNotification;
    default:
        return states.above ? kLayerKeepAbove : kLayerNormal;
    }
}

WindowKind windowKindOf(WindowType type) {
    switch (type) {
    case WindowType::Normal:
        return WindowKind::normal;
    case WindowType::Dialog:
        return WindowKind::dialog;
    default:
        return WindowKind::other;
    }
}

CGRect frameBounds(int32_t rootX, int32_t rootY, uint32_t width, uint32_t height, const FrameExtents& extents) {
    CGRect frame;
    frame.x = static_cast<double>(rootX) - extents.left;
    frame.y = static_cast<double>(rootY) - extents.top;
    frame.width = static_cast<double>(width) + extents.left + extents.right;
    frame.height = static_cast<double>(height) + extents.top + extents.bottom;
    return frame;
}

namespace {

bool sameRect(const CGRect& a, const CGRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

std::optional<CGRect> frameOfReportedWindow(const CGRect& reported, const std::vector<WindowGeometry>& windows) {
    // A frame first: an undecorated window's inside is another's frame only by chance.
    for (const WindowGeometry& window : windows)
        if (sameRect(window.frame, reported))
            return window.frame;
    for (const WindowGeometry& window : windows)
        if (sameRect(window.area, reported))
            return window.frame;
    return std::nullopt;
}

namespace {

// The first coordinate of [origin, origin + length) inside [0, limit), in
// the span's own coordinates.
std::optional<uint32_t> firstInside(int64_t origin, int64_t length, int64_t limit) {
    const int64_t first = origin < 0 ? -origin : 0;
    if (first >= length || origin + first >= limit)
        return std::nullopt;
    return static_cast<uint32_t>(first);
}

} // namespace

std::optional<PixelPoint> pixelOnScreen(int32_t rootX, int32_t rootY, uint32_t width, uint32_t height,
                                        uint32_t screenWidth, uint32_t screenHeight) {
    auto x = firstInside(rootX, width, screenWidth);
    auto y = firstInside(rootY, height, screenHeight);
    if (!x || !y)
        return std::nullopt;
    return PixelPoint{*x, *y};
}

bool showsOnCurrentDesktop(std::optional<uint32_t> windowDesktop, std::optional<uint32_t> currentDesktop) {
    if (!windowDesktop || !currentDesktop || *windowDesktop == kAllDesktops)
        return true;
    return *windowDesktop == *currentDesktop;
}

std::vector<int32_t> departedOwners(const std::vector<int32_t>& before, const std::vector<int32_t>& after) {
    std::set<int32_t> remaining(after.begin(), after.end());
    std::set<int32_t> reported;
    std::vector<int32_t> departed;
    for (int32_t pid : before) {
        if (pid != 0 && !remaining.count(pid) && reported.insert(pid).second)
            departed.push_back(pid);
    }
    return departed;
}

std::pair<std::string_view, std::string_view> splitWmClass(std::string_view value) {
    const size_t instanceEnd = value.find('\0');
    std::string_view instance = value.substr(0, instanceEnd);
    if (instanceEnd == std::string_view::npos)
        return {instance, {}};
    std::string_view rest = value.substr(instanceEnd + 1);
    return {instance, rest.substr(0, rest.find('\0'))};
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}
