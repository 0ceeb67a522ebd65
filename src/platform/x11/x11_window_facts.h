// Reads what the desktop queries need to know about the root window and the
// client windows, all requests of one read sent before the first reply is
// collected.
#pragma once

#include "platform/application_naming.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_rules.h"

#include <optional>
#include <string>
#include <vector>

// The longest window text read (title, class, application id), in bytes.
inline constexpr uint32_t kMaxWindowTextBytes = 4096;

enum RootFact : unsigned {
    kRootActiveWindow = 1u << 0,
    kRootClientList = 1u << 1,
    kRootStacking = 1u << 2,
    kRootCurrentDesktop = 1u << 3,
    kRootWindowManager = 1u << 4, // _NET_SUPPORTING_WM_CHECK
};

struct RootFacts {
    xcb_window_t activeWindow = XCB_NONE;
    std::vector<xcb_window_t> clients;  // _NET_CLIENT_LIST, in mapping order
    std::vector<xcb_window_t> stacking; // _NET_CLIENT_LIST_STACKING, bottom to top
    std::optional<uint32_t> currentDesktop;
    xcb_window_t windowManagerCheck = XCB_NONE; // the window manager's own window, while it runs
};

// nullopt when the server did not answer.
std::optional<RootFacts> readRootFacts(X11Connection& connection, unsigned facts);

enum WindowFact : unsigned {
    kWindowViewable = 1u << 0,
    kWindowFrame = 1u << 1,          // geometry, position on the root, frame extents
    kWindowTypeAndStates = 1u << 2,
    kWindowDesktop = 1u << 3,
    kWindowOwnerPid = 1u << 4,       // X-Resource, else _NET_WM_PID
    kWindowName = 1u << 5,
    kWindowIdentity = 1u << 6,       // WM_CLASS and _GTK_APPLICATION_ID
    kWindowEventMask = 1u << 7,      // what this connection selected on the window
};

// The inside of a client window, at its position on the root.
struct ClientArea {
    int32_t rootX = 0;
    int32_t rootY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct WindowFacts {
    xcb_window_t window = XCB_NONE;
    bool viewable = false;
    std::optional<uint32_t> eventMask; // nullopt: the window is gone
    std::optional<ClientArea> area;
    std::optional<CGRect> frame; // the area with the window manager's frame
    WindowType type = WindowType::Normal;
    WindowStates states;
    std::optional<uint32_t> desktop;
    int32_t pid = 0;        // 0: unknown; the server's answer, else a claim that holds
    int32_t claimedPid = 0; // _NET_WM_PID, as the window says
    std::optional<std::string> name;
    AppIdentityHints identity;
};

// One record per window, in the given order; a window that is gone reads as
// not viewable with nothing known. nullopt when the server did not answer.
std::optional<std::vector<WindowFacts>> readWindowFacts(X11Connection& connection,
                                                        const std::vector<xcb_window_t>& windows, unsigned facts);
