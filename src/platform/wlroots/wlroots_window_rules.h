// How the foreign-toplevel view and sway's tree fit together: which sway
// window shows a toplevel, and when the front window changed enough to be
// announced.
#pragma once

#include "platform/wlroots/foreign_toplevels.h"
#include "platform/wlroots/sway_tree.h"

#include <optional>
#include <string>
#include <vector>

// The activated toplevel; with several (one per seat) the oldest.
std::optional<ForeignToplevel> activatedToplevel(const std::vector<ForeignToplevel>& toplevels);

// The view that shows `toplevel`: the focused view of its app id and title,
// else the front-most of them, else the focused view of its app id (whose
// title changed in between); nullopt when none fits.
std::optional<SwayView> viewShowingToplevel(const ForeignToplevel& toplevel, const std::vector<SwayView>& views);

// What an announcement of the front window is about: which toplevel is in
// front, and under which title. Empty when none is.
struct FrontWindowKey {
    uint64_t serial = 0;
    std::string title;
    bool operator==(const FrontWindowKey&) const = default;
};
std::optional<FrontWindowKey> frontWindowKey(const std::vector<ForeignToplevel>& toplevels);

// True when no other toplevel of the same app id is left after `closed`.
bool lastToplevelOfApp(const ForeignToplevel& closed, const std::vector<ForeignToplevel>& remaining);
// True when no view of process `pid` is left.
bool lastViewOfProcess(int32_t pid, const std::vector<SwayView>& remaining);

// Whether sway's window events (payloads) hold a change to give way to: any
// but a retitling, as the snapshot under way is of the retitled window.
bool swayEventsChangeTheFront(const std::vector<std::string>& windowEvents);
