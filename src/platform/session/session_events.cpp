#include "platform/session/session_events.h"

#include "core/context_events.h"
#include "platform/session/logind.h"

#include <gio/gio.h>

#include <memory>

namespace {

BoundaryNotificationHandler& boundaryHandler() {
    static BoundaryNotificationHandler handler;
    return handler;
}

void post(const char* name) {
    if (boundaryHandler())
        boundaryHandler()(name);
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    post(sleeping ? kWorkspaceWillSleep : kWorkspaceDidWake);
}

void onSessionLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    post(kScreenIsLocked);
}

void onSessionUnlock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    post(kScreenIsUnlocked);
}

void onScreenSaverActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    post(active ? kScreenIsLocked : kScreenIsUnlocked);
}

void subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member, const char* path,
               GDBusSignalCallback callback) {
    g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       callback, nullptr, nullptr);
}

void subscribeLogind() {
    GDBusConnection* system = logindSystemBus();
    if (!system)
        return;
    subscribe(system, kLogindBusName, kLogindManagerInterface, "PrepareForSleep", kLogindManagerPath,
              onPrepareForSleep);
    std::string session = ownLogindSessionPath();
    if (session.empty())
        return;
    subscribe(system, kLogindBusName, kLogindSessionInterface, "Lock", session.c_str(), onSessionLock);
    subscribe(system, kLogindBusName, kLogindSessionInterface, "Unlock", session.c_str(), onSessionUnlock);
}

void subscribeScreenSaver() {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session)
        return;
    // Any sender: the screen saver owns its name only while it runs.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        subscribe(session, nullptr, interface, "ActiveChanged", nullptr, onScreenSaverActiveChanged);
    // The reference is kept: the shared connection must live as long as its subscriptions.
}

} // namespace

void startSessionEventSource(BoundaryNotificationHandler handler) {
    boundaryHandler() = std::move(handler);
    subscribeLogind();
    subscribeScreenSaver();
}
