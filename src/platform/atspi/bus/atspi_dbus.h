// Raw calls on the accessibility bus, for what libatspi has no call for or
// asks in more round trips than needed, with one owning message type.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <vector>

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// A call to the bus daemon itself with at most one text argument; nullptr
// when it failed or took longer than `timeoutMs`.
DBusMessagePtr atspiAskBusDaemon(DBusConnection* bus, const char* method, const char* argument, int timeoutMs);

// Sends every call at once, then waits for the answers: the application
// answers them back to back instead of waking up once per round trip. Those
// still waiting are given up once the peer has answered nothing for
// `timeoutMs`, or when `stop` says so before a wait. An answer is an error
// message as the peer (or libdbus, for one that timed out) gave it; nullptr
// for a call that is nullptr, could not be sent or was given up.
std::vector<DBusMessagePtr> atspiAskTogether(DBusConnection* bus, const std::vector<DBusMessagePtr>& calls,
                                             int timeoutMs, const std::function<bool()>& stop = {});
