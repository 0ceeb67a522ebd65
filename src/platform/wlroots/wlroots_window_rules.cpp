#include "platform/wlroots/wlroots_window_rules.h"

#include <algorithm>

std::optional<ForeignToplevel> activatedToplevel(const std::vector<ForeignToplevel>& toplevels) {
    for (const ForeignToplevel& toplevel : toplevels)
        if (toplevel.activated)
            return toplevel;
    return std::nullopt;
}

std::optional<SwayView> viewShowingToplevel(const ForeignToplevel& toplevel, const std::vector<SwayView>& views) {
    const SwayView* sameTitle = nullptr;
    const SwayView* focusedOfApp = nullptr;
    for (const SwayView& view : views) {
        if (view.appId != toplevel.appId)
            continue;
        if (view.title == toplevel.title) {
            if (view.focused)
                return view;
            if (!sameTitle)
                sameTitle = &view;
        } else if (view.focused) {
            focusedOfApp = &view;
        }
    }
    if (sameTitle)
        return *sameTitle;
    if (focusedOfApp)
        return *focusedOfApp;
    return std::nullopt;
}

std::optional<FrontWindowKey> frontWindowKey(const std::vector<ForeignToplevel>& toplevels) {
    auto front = activatedToplevel(toplevels);
    if (!front)
        return std::nullopt;
    return FrontWindowKey{front->serial, front->title};
}

bool lastToplevelOfApp(const ForeignToplevel& closed, const std::vector<ForeignToplevel>& remaining) {
    return std::none_of(remaining.begin(), remaining.end(), [&](const ForeignToplevel& toplevel) {
        return toplevel.serial != closed.serial && toplevel.appId == closed.appId;
    });
}

bool lastViewOfProcess(int32_t pid, const std::vector<SwayView>& remaining) {
    return std::none_of(remaining.begin(), remaining.end(), [pid](const SwayView& view) { return view.pid == pid; });
}

bool swayEventsChangeTheFront(const std::vector<std::string>& windowEvents) {
    return std::any_of(windowEvents.begin(), windowEvents.end(), [](const std::string& payload) {
        std::string change;
        return swayViewOfWindowEvent(payload, &change) && change != "title";
    });
}
