#include "platform/x11/x11_connection.h"

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <chrono>
#include <cstring>

namespace {

// A local server answers in well under a millisecond; this only bounds a
// server that stopped.
constexpr int kReplyDeadlineMs = 1000;

std::unique_ptr<X11Connection> g_connection;
uint64_t g_generation = 0;

enum class Answer { Received, Late, Broken };

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Polls the socket instead of xcb's blocking wait, so a silent server costs
// the deadline and no more.
Answer awaitReply(xcb_connection_t* c, unsigned sequence, int deadlineMs) {
    xcb_flush(c);
    const int64_t deadline = nowMs() + deadlineMs;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return xcb_connection_has_error(c) ? Answer::Broken : Answer::Received;
        }
        if (xcb_connection_has_error(c))
            return Answer::Broken;
        const int64_t remaining = deadline - nowMs();
        if (remaining <= 0)
            return Answer::Late;
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&socket, 1, static_cast<int>(remaining));
    }
}

// Sends a request with a reply and waits for it: once it is in, every reply
// to an earlier request is in too, and xcb's reply calls no longer block.
Answer settleConnection(xcb_connection_t* c, unsigned* fenceOut = nullptr) {
    xcb_get_input_focus_cookie_t fence = xcb_get_input_focus(c);
    if (fenceOut)
        *fenceOut = fence.sequence;
    return awaitReply(c, fence.sequence, kReplyDeadlineMs);
}

xcb_intern_atom_cookie_t internAtom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atomFromReply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool serverHasClientPids(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return false;
    xcb_res_query_version_cookie_t cookie = xcb_res_query_version(c, 1, 2);
    if (settleConnection(c) != Answer::Received) {
        xcb_discard_reply(c, cookie.sequence);
        return false;
    }
    XcbReply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(c, cookie, nullptr));
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

std::unique_ptr<X11Connection> openConnection() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    auto connection = std::make_unique<X11Connection>();
    int screen = 0;
    connection->xcb = xcb_connect(nullptr, &screen);
    xcb_connection_t* c = connection->xcb;
    if (xcb_connection_has_error(c))
        return nullptr;

    xcb_prefetch_extension_data(c, &xcb_res_id);
    xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(c, &connection->ewmh);
    xcb_intern_atom_cookie_t gtkApplicationId = internAtom(c, "_GTK_APPLICATION_ID");
    xcb_intern_atom_cookie_t compoundText = internAtom(c, "COMPOUND_TEXT");
    if (settleConnection(c) != Answer::Received) {
        std::free(ewmhCookies);
        return nullptr;
    }
    if (!xcb_ewmh_init_atoms_replies(&connection->ewmh, ewmhCookies, nullptr)) {
        connection->ewmh = {}; // already released by the failed call
        return nullptr;
    }
    connection->gtkApplicationId = atomFromReply(c, gtkApplicationId);
    connection->compoundText = atomFromReply(c, compoundText);
    if (screen < 0 || screen >= connection->ewmh.nb_screens)
        return nullptr;
    connection->screen = connection->ewmh.screens[screen];
    connection->root = connection->screen->root;
    connection->hasClientPids = serverHasClientPids(c);
    if (xcb_connection_has_error(c))
        return nullptr;
    connection->generation = ++g_generation;
    return connection;
}

bool brokenConnection() { return g_connection && xcb_connection_has_error(g_connection->xcb); }

// True once a server that missed a deadline has answered after all.
bool caughtUp(X11Connection& connection) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(connection.xcb, *connection.unansweredFence, &reply, &error))
        return false;
    std::free(reply);
    std::free(error);
    connection.unansweredFence.reset();
    return true;
}

} // namespace

bool x11RequestsAnswered(xcb_connection_t* c) { return settleConnection(c) == Answer::Received; }

X11Connection::~X11Connection() {
    xcb_ewmh_connection_wipe(&ewmh);
    if (xcb)
        xcb_disconnect(xcb);
}

X11Connection* x11Connection() {
    if (brokenConnection())
        g_connection.reset();
    if (g_connection && g_connection->unansweredFence && !caughtUp(*g_connection)) {
        if (!brokenConnection())
            return nullptr;
        g_connection.reset();
    }
    if (!g_connection)
        g_connection = openConnection();
    return g_connection.get();
}

X11Connection* x11OpenConnection() { return brokenConnection() ? nullptr : g_connection.get(); }

X11Batch::~X11Batch() {
    if (!settled_)
        discardAll();
}

bool X11Batch::settle() {
    settled_ = true;
    unsigned fence = 0;
    switch (settleConnection(connection_.xcb, &fence)) {
    case Answer::Received:
        return true;
    case Answer::Late:
        discardAll();
        connection_.unansweredFence = fence;
        return false;
    case Answer::Broken:
        return false;
    }
    return false;
}

void X11Batch::discardAll() {
    for (unsigned sequence : sequences_)
        xcb_discard_reply(connection_.xcb, sequence);
    sequences_.clear();
}
