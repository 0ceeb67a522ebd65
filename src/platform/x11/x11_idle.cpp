#include "platform/x11/x11_idle.h"

#include "platform/x11/x11_connection.h"

#include <glib-unix.h>
#include <xcb/screensaver.h>
#include <xcb/sync.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

struct IdleWatch {
    DesktopEventHandler post;
    XcbConnectionPtr xcb;
    guint source = 0;
    uint64_t triedWith = 0; // the query connection's generation when the watch was last set up
};

IdleWatch& watch() {
    static IdleWatch instance;
    return instance;
}

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// Read from the reply's bytes: libxcb's name accessor for these entries
// starts at the padded end of the fixed part, two bytes into the name. Each
// entry is a counter (4 bytes), a resolution (8), a name length (2) and the
// name, padded to 4 bytes.
xcb_sync_counter_t counterNamed(const xcb_sync_list_system_counters_reply_t& reply, std::string_view wanted) {
    constexpr size_t kFixed = 14;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&reply + 1);
    const size_t size = static_cast<size_t>(reply.length) * 4;
    size_t at = 0;
    for (uint32_t i = 0; i < reply.counters_len && at + kFixed <= size; ++i) {
        uint32_t counter = 0;
        uint16_t nameLength = 0;
        std::memcpy(&counter, bytes + at, sizeof counter);
        std::memcpy(&nameLength, bytes + at + 12, sizeof nameLength);
        if (at + kFixed + nameLength > size)
            break;
        if (std::string_view(reinterpret_cast<const char*>(bytes + at + kFixed), nameLength) == wanted)
            return counter;
        at += (kFixed + nameLength + 3) & ~size_t{3};
    }
    return XCB_NONE;
}

// The server's IDLETIME counter, XCB_NONE when it has none.
xcb_sync_counter_t idleTimeCounter(xcb_connection_t* c) {
    auto initialized = xcb_sync_initialize(c, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION);
    auto listed = xcb_sync_list_system_counters(c);
    if (!x11RequestsAnswered(c))
        return XCB_NONE;
    XcbReply<xcb_sync_initialize_reply_t> version(xcb_sync_initialize_reply(c, initialized, nullptr));
    XcbReply<xcb_sync_list_system_counters_reply_t> counters(xcb_sync_list_system_counters_reply(c, listed, nullptr));
    if (!version || !counters)
        return XCB_NONE;
    return counterNamed(*counters, "IDLETIME");
}

// Raised each time the counter falls back below the threshold: input after
// at least that long without any.
bool armReturnAlarm(xcb_connection_t* c, xcb_sync_counter_t counter) {
    const auto thresholdMs = static_cast<int64_t>(std::llround(userReturnSeconds() * 1000));
    xcb_sync_create_alarm_value_list_t alarm{};
    alarm.counter = counter;
    alarm.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    alarm.value = {static_cast<int32_t>(thresholdMs >> 32), static_cast<uint32_t>(thresholdMs & 0xffffffff)};
    alarm.testType = XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION;
    alarm.delta = {0, 0};
    alarm.events = 1;
    const uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE |
                          XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    xcb_sync_create_alarm_aux(c, xcb_generate_id(c), mask, &alarm);
    return x11RequestsAnswered(c);
}

gboolean onEvents(gint, GIOCondition, gpointer) {
    IdleWatch& w = watch();
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(w.xcb.get(), &xcb_sync_id);
    bool returned = false;
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(w.xcb.get())})
        returned = returned || (sync && (event->response_type & 0x7f) == sync->first_event + XCB_SYNC_ALARM_NOTIFY);
    if (xcb_connection_has_error(w.xcb.get())) {
        w.source = 0;
        w.xcb.reset();
        return G_SOURCE_REMOVE;
    }
    if (returned && w.post)
        w.post(DesktopEvent::userReturned);
    return G_SOURCE_CONTINUE;
}

void watchServer() {
    IdleWatch& w = watch();
    XcbConnectionPtr c(xcb_connect(nullptr, nullptr));
    if (!c || xcb_connection_has_error(c.get()))
        return;
    xcb_prefetch_extension_data(c.get(), &xcb_sync_id);
    if (!x11RequestsAnswered(c.get()) || !extensionPresent(c.get(), &xcb_sync_id))
        return;
    const xcb_sync_counter_t counter = idleTimeCounter(c.get());
    if (counter == XCB_NONE || !armReturnAlarm(c.get(), counter))
        return;
    w.xcb = std::move(c);
    w.source = g_unix_fd_add(xcb_get_file_descriptor(w.xcb.get()), G_IO_IN, onEvents, nullptr);
}

// Asked once per connection, with a bounded wait: xcb's own lookup blocks
// until the server answers, and a stopped server never would.
bool screenSaverPresent(X11Connection& connection) {
    static uint64_t askedOn = 0;
    static bool present = false;
    if (askedOn == connection.generation)
        return present;
    xcb_prefetch_extension_data(connection.xcb, &xcb_screensaver_id);
    X11Batch batch(connection);
    if (!batch.settle())
        return false;
    askedOn = connection.generation;
    present = extensionPresent(connection.xcb, &xcb_screensaver_id);
    return present;
}

} // namespace

std::optional<UserIdle> x11UserIdle() {
    X11Connection* connection = x11Connection();
    if (!connection || !screenSaverPresent(*connection))
        return std::nullopt;
    auto cookie = xcb_screensaver_query_info(connection->xcb, connection->root);
    X11Batch batch(*connection);
    batch.add(cookie);
    if (!batch.settle())
        return std::nullopt;
    XcbReply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(connection->xcb, cookie, nullptr));
    if (!info)
        return std::nullopt;
    // A server restarted since the watch began has a watch no more; one
    // without the SYNC counter is not asked again until it is replaced.
    if (watch().post && !watch().xcb && watch().triedWith != connection->generation) {
        watch().triedWith = connection->generation;
        watchServer();
    }
    return UserIdle{info->ms_since_user_input / 1000u, "x11-screensaver"};
}

void startX11IdleWatch(DesktopEventHandler handler) {
    if (watch().post)
        return;
    watch().post = std::move(handler);
    if (X11Connection* connection = x11OpenConnection())
        watch().triedWith = connection->generation;
    watchServer();
}
