#include "platform/atspi/atspi_dbus.h"

DBusMessagePtr atspiAskBusDaemon(DBusConnection* bus, const char* method, const char* argument, int timeoutMs) {
    DBusMessagePtr ask(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method));
    if (!ask)
        return nullptr;
    if (argument && !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID))
        return nullptr;
    return DBusMessagePtr(dbus_connection_send_with_reply_and_block(bus, ask.get(), timeoutMs, nullptr));
}
