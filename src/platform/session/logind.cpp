#include "platform/session/logind.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kCallTimeoutMs = 1000;

std::string callForObjectPath(GDBusConnection* bus, const char* method, GVariant* parameters) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, kLogindBusName, kLogindManagerPath, kLogindManagerInterface, method,
                                    parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                    kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return "";
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    return path ? path : "";
}

} // namespace

GDBusConnection* logindSystemBus() {
    // Kept for the process: signal subscriptions and the inhibitor live on it.
    static GDBusConnection* bus = [] {
        g_autoptr(GError) error = nullptr;
        return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    }();
    return bus;
}

std::string ownLogindSessionPath() {
    GDBusConnection* bus = logindSystemBus();
    if (!bus)
        return "";
    const char* id = getenv("XDG_SESSION_ID");
    if (id && *id) {
        std::string path = callForObjectPath(bus, "GetSession", g_variant_new("(s)", id));
        if (!path.empty())
            return path;
    }
    return callForObjectPath(bus, "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())));
}

int takeLogindDelayInhibitor(const char* what, const char* who, const char* why) {
    GDBusConnection* bus = logindSystemBus();
    if (!bus)
        return -1;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUnixFDList) descriptors = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kLogindBusName, kLogindManagerPath, kLogindManagerInterface, "Inhibit",
        g_variant_new("(ssss)", what, who, why, "delay"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, nullptr, &descriptors, nullptr, &error);
    if (!reply || !descriptors)
        return -1;
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    // A duplicate; the list closes its own copy when it goes.
    return g_unix_fd_list_get(descriptors, index, nullptr);
}
