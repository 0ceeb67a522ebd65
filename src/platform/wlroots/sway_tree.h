// The windows of sway's layout tree (the reply to get_tree), as the window
// list and the front application need them.
#pragma once

#include "platform/desktop_inspection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SwayView {
    int64_t conId = 0;
    int32_t pid = 0;
    // The Wayland app id; an XWayland window's WM_CLASS class.
    std::string appId;
    std::string title;
    CGRect rect; // the frame, title bar included, in layout coordinates
    bool focused = false;
    // On a workspace an output shows, and not behind a tab or stack sibling.
    bool visible = false;
};

// Every view, front to back as far as the tree tells it: what had the focus
// last first, floating windows above the tiled ones of their workspace.
// nullopt when the text is no tree.
std::optional<std::vector<SwayView>> swayViewsOfTree(const std::string& treeJson);

// The view of the container a window event names; nullopt when it names none.
std::optional<SwayView> swayViewOfWindowEvent(const std::string& eventJson, std::string* change);
