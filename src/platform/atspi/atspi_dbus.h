// Raw calls on the accessibility bus, for what libatspi has no call for or
// asks in more round trips than needed, with one owning message type.
#pragma once

#include <dbus/dbus.h>

#include <memory>

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// A call to the bus daemon itself with at most one text argument; nullptr
// when it failed or took longer than `timeoutMs`.
DBusMessagePtr atspiAskBusDaemon(DBusConnection* bus, const char* method, const char* argument, int timeoutMs);
