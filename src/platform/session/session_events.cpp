#include "platform/session/session_events.h"

#include "platform/session/logind.h"

#include <gio/gio.h>

#include <memory>

namespace {

DesktopEventHandler& boundaryHandler() {
    static DesktopEventHandler handler;
    return handler;
}

void post(DesktopEvent event) {
    if (boundaryHandler())
        boundaryHandler()(event);
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    post(sleeping ? DesktopEvent::willSleep : DesktopEvent::didWake);
}

void onSessionLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    post(DesktopEvent::screenLocked);
}

void onSessionUnlock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    post(DesktopEvent::screenUnlocked);
}

void onScreenSaverActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    post(active ? DesktopEvent::screenLocked : DesktopEvent::screenUnlocked);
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

void startSessionEventSource(DesktopEventHandler handler) {
    boundaryHandler() = std::move(handler);
    subscribeLogind();
    subscribeScreenSaver();
}
