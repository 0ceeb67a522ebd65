// How an X11 client window reads as a window-server window: its layer, its
// frame on the screen, whether it shows on the current desktop and what kind
// of window the shared rules take it for. Pure rules over facts already read.
#pragma once

#include "platform/desktop_inspection.h"
#include "platform/window_rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The EWMH window types this side tells apart; anything else is Other.
enum class WindowType { Normal, Dialog, Utility, Toolbar, Menu, Splash, Dock, Desktop, Notification, Other };

struct WindowStates {
    bool hidden = false;
    bool above = false;
    bool skipTaskbar = false;
};

// Left, right, top, bottom, as _NET_FRAME_EXTENTS lists them.
struct FrameExtents {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;
};

constexpr int64_t kLayerNormal = 0;
constexpr int64_t kLayerKeepAbove = 3;
constexpr int64_t kLayerDock = 20;
constexpr int64_t kLayerNotification = 25;

// The list is in order of preference: the first type this side knows wins;
// a window without one is a normal window.
WindowType primaryWindowType(const std::vector<WindowType>& types);

// The window-server layer of a managed window; nullopt for desktop windows,
// which the window list leaves out.
std::optional<int64_t> windowLayer(WindowType type, const WindowStates& states);

// What the shared window rules make of an EWMH type: normal and dialog
// windows count, every other type is some other window.
WindowKind windowKindOf(WindowType type);

// The frame in root coordinates: the client area at (rootX, rootY) grown by
// the frame extents the window manager reports.
CGRect frameBounds(int32_t rootX, int32_t rootY, uint32_t width, uint32_t height, const FrameExtents& extents);

// One client window's inside and its frame, both in root coordinates.
struct WindowGeometry {
    CGRect area;
    CGRect frame;
};

// The frame of the window whose rectangle an accessibility toolkit reported.
// Most toolkits report a window's frame; some (Firefox) report only its inside,
// which then stands for that window's frame. A rectangle that is some window's
// frame stays as it is; nullopt when it is no window's frame or inside.
std::optional<CGRect> frameOfReportedWindow(const CGRect& reported, const std::vector<WindowGeometry>& windows);

struct PixelPoint {
    uint32_t x = 0;
    uint32_t y = 0;
};

// A pixel of a window (in its own coordinates) that lies on the screen, for a
// window whose inside starts at (rootX, rootY); nullopt when none does.
std::optional<PixelPoint> pixelOnScreen(int32_t rootX, int32_t rootY, uint32_t width, uint32_t height,
                                        uint32_t screenWidth, uint32_t screenHeight);

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

// A window without a desktop, or a window manager without desktops, shows
// everywhere.
bool showsOnCurrentDesktop(std::optional<uint32_t> windowDesktop, std::optional<uint32_t> currentDesktop);

// The owners (non-zero pids) in `before` that own nothing in `after`, each once,
// in the order of `before`.
std::vector<int32_t> departedOwners(const std::vector<int32_t>& before, const std::vector<int32_t>& after);

// WM_CLASS holds two NUL-terminated texts, instance then class; a missing
// terminator ends the text at the end of the value.
std::pair<std::string_view, std::string_view> splitWmClass(std::string_view value);

// STRING properties are ISO 8859-1.
std::string latin1ToUtf8(std::string_view text);
