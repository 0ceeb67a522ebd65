#include "platform/session_kind.h"

#include <gtest/gtest.h>

namespace {

using Kind = WindowSystemKind;

struct ChainCase {
    const char* what;
    SessionFacts session;
    std::vector<Kind> chain;
};

const ChainCase kChainCases[] = {
    {"X11 session", {"x11", "", "GNOME", ":0"}, {Kind::x11}},
    {"XWayland display on a Wayland session is never the view",
     {"wayland", "wayland-0", "GNOME", ":0"},
     {Kind::gnomeShell, Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"Ubuntu's desktop names", {"wayland", "wayland-0", "ubuntu:GNOME", ":0"},
     {Kind::gnomeShell, Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"Plasma", {"wayland", "wayland-0", "KDE", ""}, {Kind::kwin, Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"sway names no known desktop", {"wayland", "wayland-1", "sway", ""},
     {Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"no session type, but a Wayland display", {"", "wayland-0", "", ""},
     {Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"no session type and no Wayland display", {"", "", "", ":1"}, {Kind::x11}},
    {"session type wins over a stray Wayland display", {"x11", "wayland-0", "KDE", ":0"}, {Kind::x11}},
    {"a desktop name only contained in another is not it", {"wayland", "wayland-0", "NOTGNOME", ""},
     {Kind::wlroots, Kind::accessibilityActiveFrame}},
    {"session type in capitals", {"Wayland", "wayland-0", "gnome", ""},
     {Kind::gnomeShell, Kind::wlroots, Kind::accessibilityActiveFrame}},
};

TEST(SessionKindTest, ChainFitsTheSession) {
    for (const auto& c : kChainCases)
        EXPECT_EQ(windowSystemChain(c.session), c.chain) << c.what;
}

} // namespace
