#include "shell/terminate.h"

#include "shell/core_services.h"

#include "platform/session/logind.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int g_shutdown_inhibitor = -1;

void releaseShutdownInhibitor() {
    if (g_shutdown_inhibitor < 0)
        return;
    close(g_shutdown_inhibitor);
    g_shutdown_inhibitor = -1;
}

void stopBackendForSessionEnd() {
    core().shutdownBackendNow(*core().backend);
    core().dismissBackendGuard(*core().backend);
    core().resetAXObserver();
    releaseShutdownInhibitor();
}

// No confirmation on this path: the session is ending anyway.
[[noreturn]] void terminateForShutdown() {
    stopBackendForSessionEnd();
    std::exit(0);
}

// The X connection closed under the shell (logout, or the client was killed):
// a terminate request. Xlib ends the process when this returns, and nothing
// of GTK may run on the dead connection, so the exit happens here, without
// the exit handlers.
int onDisplayConnectionLost(Display*) {
    std::fputs("TockWise lost the display connection; stopping the backend\n", stderr);
    stopBackendForSessionEnd();
    std::fflush(nullptr);
    _exit(0);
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

void watchForDisplayLoss() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(onDisplayConnectionLost);
}

void watchForSystemShutdown() {
    GDBusConnection* bus = core().logindSystemBus();
    if (!bus)
        return;
    g_dbus_connection_signal_subscribe(bus, kLogindBusName, kLogindManagerInterface, "PrepareForShutdown",
                                       kLogindManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForShutdown,
                                       nullptr, nullptr);
    g_shutdown_inhibitor =
        core().takeLogindDelayInhibitor("shutdown", "Tockwise Capture", "Stopping the recording backend");
}
