#include "support/dbus_message_count.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <string>

// Every message this process sends on a libdbus connection (the
// accessibility bus), counted on its way to libdbus. With TOCKWISE_BENCH_TALLY
// set, the messages are also counted by method (and property) and printed on
// exit, to show where a snapshot's messages go.
namespace {

uint64_t g_messages_sent = 0;
// libdbus sends a blocking call through its own dbus_connection_send_with_reply,
// which would count the message again.
thread_local bool g_in_blocking_send = false;

std::string methodOf(DBusMessage* message) {
    const char* member = dbus_message_get_member(message);
    std::string method = member ? member : "?";
    DBusMessageIter iter;
    const char* property = nullptr;
    if (method == "Get" && dbus_message_iter_init(message, &iter) && dbus_message_iter_next(&iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&iter, &property);
        method += std::string(":") + property;
    }
    return method;
}

// Never destroyed: printed by an exit handler.
std::map<std::string, uint64_t>& sentByMethod() {
    static auto* counts = new std::map<std::string, uint64_t>;
    return *counts;
}

void printSentByMethod() {
    for (const auto& [method, count] : sentByMethod())
        std::fprintf(stderr, "sent %8llu %s\n", static_cast<unsigned long long>(count), method.c_str());
}

void countSent(DBusMessage* message) {
    ++g_messages_sent;
    static const bool tally = std::getenv("TOCKWISE_BENCH_TALLY") != nullptr && std::atexit(printSentByMethod) == 0;
    if (tally)
        ++sentByMethod()[methodOf(message)];
}

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
dbus_bool_t dbus_connection_send(DBusConnection* connection, DBusMessage* message, dbus_uint32_t* serial) {
    static auto real = realFunction<decltype(&dbus_connection_send)>("dbus_connection_send");
    countSent(message);
    return real(connection, message, serial);
}

dbus_bool_t dbus_connection_send_with_reply(DBusConnection* connection, DBusMessage* message,
                                            DBusPendingCall** pending, int timeout) {
    static auto real = realFunction<decltype(&dbus_connection_send_with_reply)>("dbus_connection_send_with_reply");
    if (!g_in_blocking_send)
        countSent(message);
    return real(connection, message, pending, timeout);
}

DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection, DBusMessage* message,
                                                       int timeout, DBusError* error) {
    static auto real =
        realFunction<decltype(&dbus_connection_send_with_reply_and_block)>("dbus_connection_send_with_reply_and_block");
    countSent(message);
    g_in_blocking_send = true;
    DBusMessage* reply = real(connection, message, timeout, error);
    g_in_blocking_send = false;
    return reply;
}
}

uint64_t dbusMessagesSent() { return g_messages_sent; }
