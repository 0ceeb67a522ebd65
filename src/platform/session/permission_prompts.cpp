#include "platform/session/permission_prompts.h"

#include "core/data_locations.h"
#include "util/files.h"

#include <gio/gio.h>

#include <set>
#include <string>

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kEnableAccessibilityAction = "enable-accessibility";
constexpr const char* kAppName = "TockWise Time Tracker";
// A missing or frozen service must not hold anything up for long.
constexpr int kBusCallTimeoutMs = 2000;

// Ids of the accessibility notifications this process has shown, and the bus
// the action is listened for on (held for the process: the subscription dies
// with the connection).
std::set<guint32> g_accessibility_notifications;
GDBusConnection* g_action_bus = nullptr;

GDBusConnection* sessionBus() {
    g_autoptr(GError) error = nullptr;
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
}

std::string iconPath() {
    std::string icon = pathJoin(bundleResourceFolder(), "tockwise-capture.svg");
    return pathExists(icon) ? icon : "";
}

void turnOnAccessibility(GDBusConnection* bus) {
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

void onActionInvoked(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (g_accessibility_notifications.count(id) && g_strcmp0(action, kEnableAccessibilityAction) == 0)
        turnOnAccessibility(bus);
}

void listenForAccessibilityAction(GDBusConnection* bus) {
    if (g_action_bus)
        return;
    g_action_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    g_dbus_connection_signal_subscribe(bus, kNotifications, kNotifications, "ActionInvoked", kNotificationsPath,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onActionInvoked, nullptr, nullptr);
}

void rememberAccessibilityNotification(GObject* source, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply)
        return;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_accessibility_notifications.insert(id);
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
void notify(GDBusConnection* bus, const char* summary, const char* body, bool offerAccessibilityAction,
            GAsyncReadyCallback done) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (offerAccessibilityAction) {
        g_variant_builder_add(&actions, "s", kEnableAccessibilityAction);
        g_variant_builder_add(&actions, "s", "Turn on accessibility");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(TOCKWISE_BUNDLE_ID));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    std::string icon = iconPath();
    // A notification with an action stays until the user answers it.
    gint32 expireTimeout = offerAccessibilityAction ? 0 : -1;
    g_dbus_connection_call(bus, kNotifications, kNotificationsPath, kNotifications, "Notify",
                           g_variant_new("(susssasa{sv}i)", kAppName, 0u, icon.c_str(), summary, body, &actions,
                                         &hints, expireTimeout),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, done,
                           nullptr);
}

} // namespace

void showAccessibilityPrompt() {
    g_autoptr(GDBusConnection) bus = sessionBus();
    if (!bus)
        return;
    listenForAccessibilityAction(bus);
    notify(bus, "TockWise needs accessibility access",
           "To record which document, page or conversation you are working in, Tockwise Capture reads window "
           "titles and the focused element through the desktop's accessibility interface, which is switched "
           "off in this session. Chromium and Google Chrome show their pages to it only when started with "
           "--force-renderer-accessibility.",
           true, rememberAccessibilityNotification);
}

void showScreenRecordingPrompt() {
    g_autoptr(GDBusConnection) bus = sessionBus();
    if (!bus)
        return;
    notify(bus, "TockWise cannot read window names and images",
           "Tockwise Capture reads window names and window images only in an X11 session, and this session "
           "does not allow it. Log in with an X11 session so capture can tell your windows apart.",
           false, nullptr);
}
