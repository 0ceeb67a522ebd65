#include "platform/gnome/gnome_window_events.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/gnome/gnome_window_list.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct WindowEvents {
    DesktopEventHandler handler;
    // The unique name that owns the window list's name now; "" while none does.
    std::string owner;
    // Focus changes as the bus connection's reader thread receives them, and
    // as the main context hears them; the difference waits to be heard.
    std::atomic<uint64_t> focusChangesArrived{0};
    uint64_t focusChangesHeard = 0;
};

WindowEvents& windowEvents() {
    static WindowEvents events;
    return events;
}

// The extension is there when GNOME Shell itself owns its name; another
// client holding it stands for nothing.
bool extensionThere() {
    const std::string& owner = windowEvents().owner;
    return !owner.empty() && owner == gnomeShellOwner();
}

void post() {
    if (windowEvents().handler)
        windowEvents().handler(DesktopEvent::applicationActivated);
}

// Another client of the bus could send signals of the same name, or own the
// window list's name; only GNOME Shell's own connection speaks for the
// extension.
void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
              GVariant*, gpointer) {
    if (std::strcmp(member, "FocusChanged") == 0)
        ++windowEvents().focusChangesHeard;
    const std::string shell = gnomeShellOwner();
    if (!sender || shell.empty() || shell != sender)
        return;
    if (std::strcmp(member, "FocusChanged") == 0 || std::strcmp(member, "TitleChanged") == 0)
        post();
}

bool isFocusChange(GDBusMessage* message) {
    return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
           g_strcmp0(g_dbus_message_get_path(message), kGnomeWindowListPath) == 0 &&
           g_strcmp0(g_dbus_message_get_interface(message), kGnomeWindowListInterface) == 0 &&
           g_strcmp0(g_dbus_message_get_member(message), "FocusChanged") == 0;
}

// Runs on the connection's reader thread, for every message it receives,
// before any is dispatched; the subscription above hears the same ones.
GDBusMessage* countFocusChanges(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && isFocusChange(message))
        windowEvents().focusChangesArrived.fetch_add(1);
    return message;
}

void onAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
    windowEvents().owner = owner ? owner : "";
    post();
}

void onVanished(GDBusConnection*, const gchar*, gpointer) {
    const bool was = !windowEvents().owner.empty();
    windowEvents().owner.clear();
    if (was)
        post();
}

} // namespace

void startGnomeWindowEvents(DesktopEventHandler handler) {
    static bool started = false;
    if (started)
        return;
    started = true;
    windowEvents().handler = std::move(handler);
    // While the extension is missing, the active frame tells activations.
    startActiveFrameEvents([](DesktopEvent event) {
        if (!extensionThere() && windowEvents().handler)
            windowEvents().handler(event);
    });
    g_autoptr(GError) error = nullptr;
    // Held for the process: the subscription and the watch die with it.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return;
    // No sender named: GLib 2.80 and later would pass only the current owner
    // of the window list's name, which may be another client while the
    // extension waits behind it; the comparison in onSignal filters instead.
    gnomeShellOwner();
    g_dbus_connection_signal_subscribe(bus, nullptr, kGnomeWindowListInterface, nullptr,
                                       kGnomeWindowListPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, nullptr,
                                       nullptr);
    g_dbus_connection_add_filter(bus, countFocusChanges, nullptr, nullptr);
    g_bus_watch_name_on_connection(bus, kGnomeWindowListName, G_BUS_NAME_WATCHER_FLAGS_NONE, onAppeared, onVanished,
                                   nullptr, nullptr);
}

bool gnomeFocusChangeWaiting() {
    const WindowEvents& events = windowEvents();
    return events.focusChangesArrived.load() > events.focusChangesHeard;
}
