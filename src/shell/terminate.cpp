#include "shell/terminate.h"

#include "backend/backend_quit.h"
#include "capture/ax_observer.h"
#include "platform/session/logind.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int g_shutdown_inhibitor = -1;

void releaseShutdownInhibitor() {
    if (g_shutdown_inhibitor < 0)
        return;
    close(g_shutdown_inhibitor);
    g_shutdown_inhibitor = -1;
}

// No confirmation on this path: the session is ending anyway.
[[noreturn]] void terminateForShutdown() {
    shutdownBackendNow();
    resetAXObserver();
    releaseShutdownInhibitor();
    std::exit(0);
}

void onPrepareForShutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean shuttingDown = FALSE;
    g_variant_get(parameters, "(b)", &shuttingDown);
    if (shuttingDown)
        terminateForShutdown();
}

} // namespace

void watchForSystemShutdown() {
    GDBusConnection* bus = logindSystemBus();
    if (!bus)
        return;
    g_dbus_connection_signal_subscribe(bus, kLogindBusName, kLogindManagerInterface, "PrepareForShutdown",
                                       kLogindManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForShutdown,
                                       nullptr, nullptr);
    g_shutdown_inhibitor =
        takeLogindDelayInhibitor("shutdown", "Tockwise Capture", "Stopping the recording backend");
}
