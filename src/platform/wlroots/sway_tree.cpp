#include "platform/wlroots/sway_tree.h"

#include "util/json.h"
#include "util/text.h"

#include <algorithm>

namespace {

// What one tree may give: far more windows than a desktop shows, and texts
// no longer than a title bar could ever hold.
constexpr size_t kMaxViews = 1024;
constexpr size_t kMaxTextBytes = 4096;

template <typename T>
T numberOr(const Json& node, const char* key, T fallback) {
    auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<T>() : fallback;
}

// Cut on a character boundary: the parser hands over valid UTF-8.
std::string textOr(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_string())
        return {};
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() <= kMaxTextBytes)
        return text;
    return std::string(withoutCutCharacter(std::string_view(text).substr(0, kMaxTextBytes)));
}

bool flag(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

CGRect rectOf(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_object())
        return {};
    return CGRect{numberOr<double>(*it, "x", 0), numberOr<double>(*it, "y", 0), numberOr<double>(*it, "width", 0),
                  numberOr<double>(*it, "height", 0)};
}

// "rect" leaves out the title bar ("deco_rect", above it); the frame, like
// an X11 window manager's, holds both.
CGRect frameOf(const Json& node) {
    CGRect frame = rectOf(node, "rect");
    const double titleBar = rectOf(node, "deco_rect").height;
    if (titleBar > 0) {
        frame.y -= titleBar;
        frame.height += titleBar;
    }
    return frame;
}

std::string appIdOf(const Json& node) {
    std::string appId = textOr(node, "app_id");
    if (!appId.empty())
        return appId;
    auto properties = node.find("window_properties");
    return properties != node.end() && properties->is_object() ? textOr(*properties, "class") : std::string();
}

// A view is a container that holds a client: it has a process.
bool isView(const Json& node) {
    const std::string type = textOr(node, "type");
    return (type == "con" || type == "floating_con") && numberOr<int64_t>(node, "pid", 0) > 0;
}

SwayView viewOf(const Json& node) {
    SwayView view;
    view.conId = numberOr<int64_t>(node, "id", 0);
    view.pid = numberOr<int32_t>(node, "pid", 0);
    view.appId = appIdOf(node);
    view.title = textOr(node, "name");
    view.rect = frameOf(node);
    view.focused = flag(node, "focused");
    view.visible = flag(node, "visible");
    return view;
}

// Children in the order they last had the focus (the node's "focus" list),
// the ones it does not name after; floating children first.
std::vector<const Json*> childrenFrontToBack(const Json& node) {
    std::vector<int64_t> focusOrder;
    if (auto focus = node.find("focus"); focus != node.end() && focus->is_array()) {
        for (const Json& id : *focus)
            if (id.is_number_integer())
                focusOrder.push_back(id.get<int64_t>());
    }
    auto rank = [&](const Json* child) {
        auto at = std::find(focusOrder.begin(), focusOrder.end(), numberOr<int64_t>(*child, "id", 0));
        return at - focusOrder.begin();
    };
    std::vector<const Json*> ordered;
    for (const char* key : {"floating_nodes", "nodes"}) {
        auto list = node.find(key);
        if (list == node.end() || !list->is_array())
            continue;
        std::vector<const Json*> group;
        for (const Json& child : *list)
            if (child.is_object())
                group.push_back(&child);
        std::stable_sort(group.begin(), group.end(), [&](const Json* a, const Json* b) { return rank(a) < rank(b); });
        ordered.insert(ordered.end(), group.begin(), group.end());
    }
    return ordered;
}

void collectViews(const Json& node, std::vector<SwayView>& views, int depth) {
    // sway's trees are a handful of levels deep; anything deeper is no tree of its.
    if (depth > 64 || views.size() >= kMaxViews)
        return;
    if (isView(node) && views.size() < kMaxViews)
        views.push_back(viewOf(node));
    for (const Json* child : childrenFrontToBack(node))
        collectViews(*child, views, depth + 1);
}

} // namespace

std::optional<std::vector<SwayView>> swayViewsOfTree(const std::string& treeJson) {
    Json tree = Json::parse(treeJson, nullptr, false);
    if (!tree.is_object())
        return std::nullopt;
    std::vector<SwayView> views;
    collectViews(tree, views, 0);
    return views;
}

std::optional<SwayView> swayViewOfWindowEvent(const std::string& eventJson, std::string* change) {
    Json event = Json::parse(eventJson, nullptr, false);
    if (!event.is_object())
        return std::nullopt;
    if (change)
        *change = textOr(event, "change");
    auto container = event.find("container");
    if (container == event.end() || !container->is_object() || !isView(*container))
        return std::nullopt;
    return viewOf(*container);
}
