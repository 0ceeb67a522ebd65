#include "platform/x11/x11_window_facts.h"

#include "util/text.h"

#include <xcb/res.h>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace {

// Longest value read from one property, in 32-bit units: far above any
// client list, and only what exists is sent.
constexpr uint32_t kPropertyLongs = 1u << 16;
// Texts (titles, class names, application ids) are read up to 4 KiB: a
// window cannot make every snapshot carry a name of its choosing's size.
constexpr uint32_t kTextPropertyLongs = kMaxWindowTextBytes / 4;

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t requestProperty(X11Batch& batch, xcb_window_t window, xcb_atom_t atom,
                                          uint32_t longs = kPropertyLongs) {
    return batch.add(xcb_get_property(batch.xcb(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs));
}

xcb_get_property_cookie_t requestText(X11Batch& batch, xcb_window_t window, xcb_atom_t atom) {
    return requestProperty(batch, window, atom, kTextPropertyLongs);
}

PropertyReply collectProperty(X11Batch& batch, xcb_get_property_cookie_t cookie) {
    return PropertyReply(xcb_get_property_reply(batch.xcb(), cookie, nullptr));
}

std::vector<uint32_t> values32(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(data, data + count);
}

std::optional<uint32_t> firstValue32(const xcb_get_property_reply_t* reply) {
    auto values = values32(reply);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

bool plainAscii(std::string_view bytes) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == 0x1B)
            return false;
    }
    return true;
}

// UTF8_STRING (invalid bytes repaired, as U+FFFD), STRING (ISO 8859-1), or
// COMPOUND_TEXT without escapes (plain ASCII); other encodings read as no
// text. A value longer than the bound is cut on a character boundary.
std::optional<std::string> textValue(const X11Connection& connection, const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8)
        return std::nullopt;
    std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<size_t>(xcb_get_property_value_length(reply)));
    bytes = bytes.substr(0, bytes.find('\0'));
    if (reply->type == connection.ewmh.UTF8_STRING) {
        if (reply->bytes_after > 0)
            bytes = withoutCutCharacter(bytes);
        return repairedUtf8(bytes);
    }
    if (reply->type == XCB_ATOM_STRING)
        return latin1ToUtf8(bytes);
    if (reply->type == connection.compoundText && plainAscii(bytes))
        return std::string(bytes);
    return std::nullopt;
}

WindowType typeFromAtom(const xcb_ewmh_connection_t& ewmh, xcb_atom_t atom) {
    const std::pair<xcb_atom_t, WindowType> known[] = {
        {ewmh._NET_WM_WINDOW_TYPE_NORMAL, WindowType::Normal},
        {ewmh._NET_WM_WINDOW_TYPE_DIALOG, WindowType::Dialog},
        {ewmh._NET_WM_WINDOW_TYPE_UTILITY, WindowType::Utility},
        {ewmh._NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::Toolbar},
        {ewmh._NET_WM_WINDOW_TYPE_MENU, WindowType::Menu},
        {ewmh._NET_WM_WINDOW_TYPE_SPLASH, WindowType::Splash},
        {ewmh._NET_WM_WINDOW_TYPE_DOCK, WindowType::Dock},
        {ewmh._NET_WM_WINDOW_TYPE_DESKTOP, WindowType::Desktop},
        {ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::Notification},
    };
    for (const auto& [candidate, type] : known) {
        if (atom == candidate)
            return type;
    }
    return WindowType::Other;
}

WindowType windowTypeFromReply(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* reply) {
    std::vector<WindowType> types;
    for (uint32_t atom : values32(reply))
        types.push_back(typeFromAtom(ewmh, atom));
    return primaryWindowType(types);
}

WindowStates statesFromReply(const xcb_ewmh_connection_t& ewmh, const xcb_get_property_reply_t* reply) {
    WindowStates states;
    for (uint32_t atom : values32(reply)) {
        states.hidden = states.hidden || atom == ewmh._NET_WM_STATE_HIDDEN;
        states.above = states.above || atom == ewmh._NET_WM_STATE_ABOVE;
        states.skipTaskbar = states.skipTaskbar || atom == ewmh._NET_WM_STATE_SKIP_TASKBAR;
    }
    return states;
}

int32_t pidFromValue(std::optional<uint32_t> value) {
    if (!value || *value == 0 || *value > static_cast<uint32_t>(INT32_MAX))
        return 0;
    return static_cast<int32_t>(*value);
}

// What a window says of its own process, taken only where the server cannot
// tell (a remote client): init owns no window, and a pid must be running.
int32_t claimedOwner(int32_t claimed) {
    if (claimed <= 1)
        return 0;
    return kill(claimed, 0) == 0 || errno == EPERM ? claimed : 0;
}

AppIdentityHints identityFromReplies(const X11Connection& connection, const xcb_get_property_reply_t* wmClass,
                                     const xcb_get_property_reply_t* gtkApplicationId) {
    AppIdentityHints hints;
    hints.gtkApplicationId = textValue(connection, gtkApplicationId).value_or("");
    if (wmClass && wmClass->format == 8 && wmClass->type == XCB_ATOM_STRING) {
        std::string_view bytes(static_cast<const char*>(xcb_get_property_value(wmClass)),
                               static_cast<size_t>(xcb_get_property_value_length(wmClass)));
        auto [instance, className] = splitWmClass(bytes);
        hints.wmInstance = latin1ToUtf8(instance);
        hints.wmClass = latin1ToUtf8(className);
    }
    return hints;
}

struct WindowCookies {
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t position{};
    xcb_get_property_cookie_t extents{}, types{}, states{}, desktop{}, pid{}, netName{}, wmName{}, wmClass{},
        gtkApplicationId{};
};

WindowCookies requestWindowFacts(X11Batch& batch, const X11Connection& connection, xcb_window_t window,
                                 unsigned facts) {
    const xcb_ewmh_connection_t& ewmh = connection.ewmh;
    WindowCookies cookies;
    if (facts & (kWindowViewable | kWindowEventMask))
        cookies.attributes = batch.add(xcb_get_window_attributes(batch.xcb(), window));
    if (facts & kWindowFrame) {
        cookies.geometry = batch.add(xcb_get_geometry(batch.xcb(), window));
        cookies.position = batch.add(xcb_translate_coordinates(batch.xcb(), window, connection.root, 0, 0));
        cookies.extents = requestProperty(batch, window, ewmh._NET_FRAME_EXTENTS);
    }
    if (facts & kWindowTypeAndStates) {
        cookies.types = requestProperty(batch, window, ewmh._NET_WM_WINDOW_TYPE);
        cookies.states = requestProperty(batch, window, ewmh._NET_WM_STATE);
    }
    if (facts & kWindowDesktop)
        cookies.desktop = requestProperty(batch, window, ewmh._NET_WM_DESKTOP);
    if (facts & kWindowOwnerPid)
        cookies.pid = requestProperty(batch, window, ewmh._NET_WM_PID);
    if (facts & kWindowName) {
        cookies.netName = requestText(batch, window, ewmh._NET_WM_NAME);
        cookies.wmName = requestText(batch, window, XCB_ATOM_WM_NAME);
    }
    if (facts & kWindowIdentity) {
        cookies.wmClass = requestText(batch, window, XCB_ATOM_WM_CLASS);
        cookies.gtkApplicationId = requestText(batch, window, connection.gtkApplicationId);
    }
    return cookies;
}

void collectFrame(X11Batch& batch, const WindowCookies& cookies, WindowFacts& facts) {
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(batch.xcb(), cookies.geometry, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> position(
        xcb_translate_coordinates_reply(batch.xcb(), cookies.position, nullptr));
    auto extentValues = values32(collectProperty(batch, cookies.extents).get());
    if (!geometry || !position)
        return;
    FrameExtents extents;
    if (extentValues.size() >= 4)
        extents = FrameExtents{extentValues[0], extentValues[1], extentValues[2], extentValues[3]};
    facts.area = ClientArea{position->dst_x, position->dst_y, geometry->width, geometry->height};
    facts.frame = frameBounds(position->dst_x, position->dst_y, geometry->width, geometry->height, extents);
}

WindowFacts collectWindowFacts(X11Batch& batch, const X11Connection& connection, xcb_window_t window,
                               const WindowCookies& cookies, unsigned facts) {
    WindowFacts result;
    result.window = window;
    if (facts & (kWindowViewable | kWindowEventMask)) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(batch.xcb(), cookies.attributes, nullptr));
        result.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (attributes)
            result.eventMask = attributes->your_event_mask;
    }
    if (facts & kWindowFrame)
        collectFrame(batch, cookies, result);
    if (facts & kWindowTypeAndStates) {
        result.type = windowTypeFromReply(connection.ewmh, collectProperty(batch, cookies.types).get());
        result.states = statesFromReply(connection.ewmh, collectProperty(batch, cookies.states).get());
    }
    if (facts & kWindowDesktop)
        result.desktop = firstValue32(collectProperty(batch, cookies.desktop).get());
    if (facts & kWindowOwnerPid)
        result.claimedPid = pidFromValue(firstValue32(collectProperty(batch, cookies.pid).get()));
    if (facts & kWindowName) {
        auto netName = textValue(connection, collectProperty(batch, cookies.netName).get());
        auto wmName = textValue(connection, collectProperty(batch, cookies.wmName).get());
        result.name = netName ? netName : wmName;
    }
    if (facts & kWindowIdentity) {
        PropertyReply wmClass = collectProperty(batch, cookies.wmClass);
        PropertyReply gtkApplicationId = collectProperty(batch, cookies.gtkApplicationId);
        result.identity = identityFromReplies(connection, wmClass.get(), gtkApplicationId.get());
    }
    return result;
}

int32_t pidFromClientIds(const xcb_res_query_client_ids_reply_t* reply) {
    if (!reply)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID))
            continue;
        if (xcb_res_client_id_value_value_length(it.data) >= 1)
            return pidFromValue(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

// The server knows which local process made each window, whatever the
// window says; its own claim counts only where the server cannot tell.
bool fillPidsFromServer(X11Connection& connection, std::vector<WindowFacts>& windows) {
    std::vector<int32_t> served(windows.size(), 0);
    if (connection.hasClientPids) {
        X11Batch batch(connection);
        std::vector<xcb_res_query_client_ids_cookie_t> cookies;
        for (const WindowFacts& window : windows) {
            xcb_res_client_id_spec_t spec{window.window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            cookies.push_back(batch.add(xcb_res_query_client_ids(batch.xcb(), 1, &spec)));
        }
        if (!batch.settle())
            return false;
        for (size_t i = 0; i < windows.size(); ++i) {
            XcbReply<xcb_res_query_client_ids_reply_t> reply(
                xcb_res_query_client_ids_reply(batch.xcb(), cookies[i], nullptr));
            served[i] = pidFromClientIds(reply.get());
        }
    }
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i].pid = served[i] != 0 ? served[i] : claimedOwner(windows[i].claimedPid);
    return true;
}

} // namespace

std::optional<RootFacts> readRootFacts(X11Connection& connection, unsigned facts) {
    const xcb_ewmh_connection_t& ewmh = connection.ewmh;
    X11Batch batch(connection);
    xcb_get_property_cookie_t active{}, clients{}, stacking{}, desktop{}, manager{};
    if (facts & kRootActiveWindow)
        active = requestProperty(batch, connection.root, ewmh._NET_ACTIVE_WINDOW);
    if (facts & kRootClientList)
        clients = requestProperty(batch, connection.root, ewmh._NET_CLIENT_LIST);
    if (facts & kRootStacking)
        stacking = requestProperty(batch, connection.root, ewmh._NET_CLIENT_LIST_STACKING);
    if (facts & kRootCurrentDesktop)
        desktop = requestProperty(batch, connection.root, ewmh._NET_CURRENT_DESKTOP);
    if (facts & kRootWindowManager)
        manager = requestProperty(batch, connection.root, ewmh._NET_SUPPORTING_WM_CHECK);
    if (!batch.settle())
        return std::nullopt;

    RootFacts root;
    if (facts & kRootActiveWindow)
        root.activeWindow = firstValue32(collectProperty(batch, active).get()).value_or(XCB_NONE);
    if (facts & kRootClientList)
        root.clients = values32(collectProperty(batch, clients).get());
    if (facts & kRootStacking)
        root.stacking = values32(collectProperty(batch, stacking).get());
    if (facts & kRootCurrentDesktop)
        root.currentDesktop = firstValue32(collectProperty(batch, desktop).get());
    if (facts & kRootWindowManager)
        root.windowManagerCheck = firstValue32(collectProperty(batch, manager).get()).value_or(XCB_NONE);
    return root;
}

std::optional<std::vector<WindowFacts>> readWindowFacts(X11Connection& connection,
                                                        const std::vector<xcb_window_t>& windows, unsigned facts) {
    if (windows.empty())
        return std::vector<WindowFacts>();
    X11Batch batch(connection);
    std::vector<WindowCookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows)
        cookies.push_back(requestWindowFacts(batch, connection, window, facts));
    if (!batch.settle())
        return std::nullopt;

    std::vector<WindowFacts> result;
    result.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i)
        result.push_back(collectWindowFacts(batch, connection, windows[i], cookies[i], facts));
    if ((facts & kWindowOwnerPid) && !fillPidsFromServer(connection, result))
        return std::nullopt;
    return result;
}
