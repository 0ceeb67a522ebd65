#include "shell/window_frame.h"

#include "util/files.h"
#include "util/json.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Far beyond any screen; keeps a damaged file from overflowing the geometry sums.
constexpr long long kCoordinateLimit = 1'000'000;
} // namespace

ContentSize contentSizeForVisibleFrame(int visibleWidth, int visibleHeight) {
    ContentSize size{kDefaultContentWidth, kDefaultContentHeight};
    if (visibleWidth <= 0)
        return size;
    // A work area smaller than the margin would give no window at all; the
    // minimum frame size takes over from one point.
    size.width = std::max(1, std::min(kDefaultContentWidth, visibleWidth - kScreenMargin));
    size.height = std::max(1, std::min(kDefaultContentHeight, visibleHeight - kScreenMargin));
    return size;
}

std::string windowFrameStatePath(const std::string& autosaveName) {
    std::string base;
    if (const char* state = getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = getenv("HOME"); home && *home)
        base = pathJoin(home, ".local/state");
    if (base.empty())
        return "";
    return pathJoin(base, "TockWise/Capture/" + autosaveName + ".json");
}

std::optional<WindowFrame> readWindowFrame(const std::string& path) {
    auto text = readUtf8File(path);
    if (!text)
        return std::nullopt;
    Json parsed = Json::parse(*text, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    WindowFrame frame;
    for (auto [key, field] : {std::pair{"x", &frame.x}, {"y", &frame.y}, {"width", &frame.width},
                              {"height", &frame.height}}) {
        auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_number_integer())
            return std::nullopt;
        long long value = it->get<long long>();
        if (value < -kCoordinateLimit || value > kCoordinateLimit)
            return std::nullopt;
        *field = static_cast<int>(value);
    }
    if (frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    return frame;
}

bool writeWindowFrame(const std::string& path, const WindowFrame& frame) {
    if (path.empty())
        return false;
    createFolderWithParents(removeLastPathComponent(path));
    Json object = {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
    return writeFileAtomically(path, object.dump());
}

bool frameTouchesVisibleArea(const WindowFrame& frame, int visibleX, int visibleY, int visibleWidth,
                             int visibleHeight) {
    return frame.x < visibleX + visibleWidth && frame.x + frame.width > visibleX &&
           frame.y < visibleY + visibleHeight && frame.y + frame.height > visibleY;
}
