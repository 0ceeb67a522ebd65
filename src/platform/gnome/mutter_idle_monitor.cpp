#include "platform/gnome/mutter_idle_monitor.h"

#include <gio/gio.h>

#include <cmath>
#include <string>

namespace {

constexpr const char* kMonitorName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMonitorInterface = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kSourceName = "mutter-idle-monitor";
// A compositor busy drawing may answer late; a late answer counts as none.
constexpr int kCallTimeoutMs = 500;

struct IdleWatches {
    GDBusConnection* bus = nullptr; // held for the process, as the subscription is
    DesktopEventHandler post;
    // The unique name that owns the monitor now; "" while none does. Its
    // watches live and die with it.
    std::string owner;
    // Fires each time input has stopped for userReturnSeconds(); Mutter arms
    // it again at the next input, so it is added once per owner.
    guint32 idleWatch = 0;
    // Fires at the next input, once: Mutter drops it then.
    guint32 activeWatch = 0;
    // The idle watch fired and the return is still to come.
    bool away = false;
};

IdleWatches& watches() {
    static IdleWatches instance;
    return instance;
}

// Asks the owner itself, so the id is one its signals name; 0 when it does
// not answer.
guint32 addWatch(const char* method, GVariant* parameters) {
    IdleWatches& w = watches();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        w.bus, w.owner.c_str(), kMonitorPath, kMonitorInterface, method, parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return 0;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    return id;
}

// The watches the owner should hold now and does not: the idle watch
// always, the user-active watch while away.
void addMissingWatches() {
    IdleWatches& w = watches();
    if (!w.bus || w.owner.empty())
        return;
    if (w.idleWatch == 0) {
        const auto intervalMs = static_cast<guint64>(std::llround(userReturnSeconds() * 1000));
        w.idleWatch = addWatch("AddIdleWatch", g_variant_new("(t)", intervalMs));
    }
    if (w.away && w.activeWatch == 0)
        w.activeWatch = addWatch("AddUserActiveWatch", nullptr);
}

void forgetWatches() {
    IdleWatches& w = watches();
    w.idleWatch = 0;
    w.activeWatch = 0;
    w.away = false;
}

// Any client of the bus can send a signal of that name to anyone: only the
// monitor's owner speaks for it, and only of the watches it gave out.
void onWatchFired(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer) {
    IdleWatches& w = watches();
    if (!sender || w.owner.empty() || w.owner != sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
        return;
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    if (id == 0)
        return;
    if (id == w.idleWatch) {
        w.away = true;
        addMissingWatches();
        return;
    }
    if (id != w.activeWatch)
        return;
    w.activeWatch = 0;
    w.away = false;
    if (w.post)
        w.post(DesktopEvent::userReturned);
}

void onMonitorAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
    IdleWatches& w = watches();
    if (!owner || w.owner == owner)
        return;
    // A new compositor (or the first one seen): the old watches went with
    // the old owner.
    w.owner = owner;
    forgetWatches();
    addMissingWatches();
}

void onMonitorVanished(GDBusConnection*, const gchar*, gpointer) {
    watches().owner.clear();
    forgetWatches();
}

} // namespace

std::optional<UserIdle> mutterUserIdle() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return std::nullopt;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, kMonitorName, kMonitorPath, kMonitorInterface, "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return std::nullopt;
    guint64 idleMs = 0;
    g_variant_get(reply, "(t)", &idleMs);
    // A watch the monitor did not take when asked is asked for again here,
    // at the snapshot's pace, rather than on a timer of its own; only of a
    // monitor that answers, so a frozen one costs one timeout.
    addMissingWatches();
    return UserIdle{idleMs / 1000, kSourceName};
}

void startMutterIdleWatch(DesktopEventHandler handler) {
    IdleWatches& w = watches();
    if (w.bus)
        return;
    g_autoptr(GError) error = nullptr;
    w.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!w.bus)
        return;
    w.post = std::move(handler);
    // Mutter sends WatchFired to the watch's owner alone. No sender named:
    // GLib before 2.80 lets any sender through for a well-known name, so the
    // owner comparison in onWatchFired is the one filter on every GLib.
    g_dbus_connection_signal_subscribe(w.bus, nullptr, kMonitorInterface, "WatchFired", kMonitorPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onWatchFired, nullptr, nullptr);
    g_bus_watch_name_on_connection(w.bus, kMonitorName, G_BUS_NAME_WATCHER_FLAGS_NONE, onMonitorAppeared,
                                   onMonitorVanished, nullptr, nullptr);
}
