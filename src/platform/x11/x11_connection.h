// The process's one XCB connection to the X server of $DISPLAY, with the
// atoms the desktop queries use, and bounded waits for its replies.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

struct X11Connection {
    X11Connection() = default;
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    xcb_connection_t* xcb = nullptr;
    xcb_ewmh_connection_t ewmh{}; // the EWMH atoms
    xcb_screen_t* screen = nullptr; // of $DISPLAY
    xcb_window_t root = XCB_NONE;
    xcb_atom_t gtkApplicationId = XCB_NONE;
    xcb_atom_t compoundText = XCB_NONE;
    bool hasClientPids = false; // X-Resource 1.2: client pid lookup
    uint64_t generation = 0;    // grows with every connection opened
    // A server that missed a reply deadline gets no more requests until it
    // answers this one, so a stopped server never blocks a write.
    std::optional<unsigned> unansweredFence;
};

// The connection, ready for requests: opened on first use and again after it
// broke. nullptr without a server, or while the server does not answer.
X11Connection* x11Connection();

// The current connection if one is open and unbroken; never connects. For
// watching its socket.
X11Connection* x11OpenConnection();

// Waits, bounded, until `c` has answered every request sent on it so far;
// false when it broke or missed the deadline. For a connection of its own.
bool x11RequestsAnswered(xcb_connection_t* c);

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Requests sent together and answered together: send them through add(),
// then settle() waits (bounded) until the server has answered all of them.
// Only after a true settle() may the replies be collected; each must be.
class X11Batch {
public:
    explicit X11Batch(X11Connection& connection) : connection_(connection) {}
    X11Batch(const X11Batch&) = delete;
    X11Batch& operator=(const X11Batch&) = delete;
    ~X11Batch();

    xcb_connection_t* xcb() const { return connection_.xcb; }

    template <class Cookie>
    Cookie add(Cookie cookie) {
        sequences_.push_back(cookie.sequence);
        return cookie;
    }

    // false: the connection broke or the server missed the deadline; the
    // replies are dropped then and must not be collected.
    bool settle();

private:
    void discardAll();

    X11Connection& connection_;
    std::vector<unsigned> sequences_;
    bool settled_ = false;
};
