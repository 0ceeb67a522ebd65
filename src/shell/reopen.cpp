#include "shell/reopen.h"

#include "shell/app_delegate.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {

// Long enough for a busy first instance to show its window; the second
// launch ends either way.
constexpr int kActivateTimeoutMs = 5000;

GApplication* g_application = nullptr;

bool hasVisibleWindow() {
    return g_app_delegate && g_app_delegate->window && gtk_widget_get_visible(g_app_delegate->window);
}

void onActivate(GApplication*, gpointer) {
    if (g_app_delegate)
        g_app_delegate->applicationShouldHandleReopen(hasVisibleWindow());
}

// Waits for the first instance's answer, so its window is up (or the request
// was refused) by the time this launch ends.
void activatePrimary(GApplication* application) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* path = g_application_get_dbus_object_path(application);
    if (!bus || !path)
        return;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, TOCKWISE_BUNDLE_ID, path, "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", nullptr),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, &error);
}

} // namespace

bool becomePrimaryInstance() {
    g_autoptr(GApplication) application = g_application_new(TOCKWISE_BUNDLE_ID, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), nullptr);
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error))
        return true;
    if (!g_application_get_is_remote(application)) {
        // Kept for the life of the process: it holds the id on the bus.
        g_application = static_cast<GApplication*>(g_steal_pointer(&application));
        return true;
    }
    std::fputs("TockWise already running: showing its window\n", stderr);
    activatePrimary(application);
    return false;
}

bool TockWiseAppDelegate::applicationShouldHandleReopen(bool) {
    if (!appURL().empty())
        showAppWindow(nullptr);
    return false;
}
