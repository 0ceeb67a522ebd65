// The AX children of an AT-SPI element: layout-only elements left out with
// their children promoted into the parent, in-window menu bars left out with
// everything below them, as the macOS tree leaves out "ignored" elements and
// keeps the menu bar on the application, and the editable parts of an
// editable text left out into that text. Generic over the element type so
// the rule is the same for the bus and for the tests' in-memory trees.
#pragma once

#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// Both walks read at most 60 children of an element (the evidence walk 60, the
// title walk 40), so a presented list stops there: promoting the children of
// a large flat page would otherwise cost a role read for every one.
constexpr size_t kMaxPresentedChildren = 60;
// Layout-only elements nested deeper than this are shown as they are.
constexpr int kMaxPromotionDepth = 24;
// Children placed ahead at first, doubled each time the list needs more.
constexpr size_t kFirstReadAhead = 4;

template <typename Node>
struct PresentationSource {
    // The element's own children, nullopt when they cannot be read.
    std::function<std::optional<std::vector<Node>>(const Node&)> children;
    // Where the element shows: LayoutOnly only for one that carries nothing.
    std::function<AXPlacement(const Node&)> placement;
    // True for an element presented as editable text: its InText children are
    // part of it. Unset: no element is.
    std::function<bool(const Node&)> holdsText;
    // Reads at once what places children [from, from + count) before they are
    // placed one by one, with `room` places left in the list. Unset: each is
    // read when placed.
    std::function<void(const std::vector<Node>&, size_t from, size_t count, size_t room)> readAhead;
};

namespace presentation_detail {

template <typename Node>
bool holdsText(const Node& node, const PresentationSource<Node>& source) {
    return source.holdsText && source.holdsText(node);
}

// `inText`: the children are those of an element presented as editable text.
template <typename Node>
void collect(const std::vector<Node>& children, const PresentationSource<Node>& source, int depth, bool inText,
             std::vector<Node>& out) {
    // Ahead in growing steps, no further than a list of shown children would
    // need: a promoted child can fill the list with its own children.
    size_t readUpTo = 0;
    size_t step = kFirstReadAhead;
    for (size_t i = 0; i < children.size(); ++i) {
        const Node& child = children[i];
        if (out.size() >= kMaxPresentedChildren)
            return;
        if (source.readAhead && i >= readUpTo) {
            const size_t count = std::min({step, children.size() - i, kMaxPresentedChildren - out.size()});
            source.readAhead(children, i, count, kMaxPresentedChildren - out.size());
            readUpTo = i + count;
            step *= 2;
        }
        switch (source.placement(child)) {
        case AXPlacement::Application:
        case AXPlacement::Hidden:
            break;
        case AXPlacement::InText:
            if (!inText)
                out.push_back(child);
            break;
        case AXPlacement::LayoutOnly:
            if (depth < kMaxPromotionDepth) {
                // Unreadable children of a layout-only element: nothing to promote.
                if (auto grandchildren = source.children(child))
                    collect(*grandchildren, source, depth + 1, false, out);
                break;
            }
            [[fallthrough]];
        case AXPlacement::Shown:
            out.push_back(child);
            break;
        }
    }
}

} // namespace presentation_detail

template <typename Node>
std::optional<std::vector<Node>> presentedChildren(const Node& parent, const PresentationSource<Node>& source) {
    auto children = source.children(parent);
    if (!children)
        return std::nullopt;
    std::vector<Node> out;
    presentation_detail::collect(*children, source, 0, presentation_detail::holdsText(parent, source), out);
    return out;
}

// Which element of `path` (from an element down to one of its descendants,
// each the parent of the next) presents the last one: the topmost whose child
// on the path is part of its text, else the last one itself.
template <typename Node>
size_t presentingIndex(const std::vector<Node>& path, const PresentationSource<Node>& source) {
    for (size_t i = 0; i + 1 < path.size(); ++i)
        if (presentation_detail::holdsText(path[i], source) && source.placement(path[i + 1]) == AXPlacement::InText)
            return i;
    return path.empty() ? 0 : path.size() - 1;
}
