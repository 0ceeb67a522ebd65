#include "platform/session/permission_prompts.h"

#include "core/data_locations.h"
#include "util/files.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kEnableAccessibilityAction = "enable-accessibility";
constexpr const char* kAppName = "TockWise Time Tracker";
// A missing or frozen service must not hold anything up for long.
constexpr int kBusCallTimeoutMs = 2000;

// The notifications this process has shown with an action, by id, and the
// bus the actions are listened for on (held for the process: the
// subscription dies with the connection).
std::map<guint32, NotificationAction> g_notification_actions;
GDBusConnection* g_action_bus = nullptr;

GDBusConnection* sessionBus() {
    g_autoptr(GError) error = nullptr;
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
}

std::string iconPath() {
    std::string icon = pathJoin(bundleResourceFolder(), "tockwise-capture.svg");
    return pathExists(icon) ? icon : "";
}

void turnOnAccessibility() {
    g_autoptr(GDBusConnection) bus = sessionBus();
    if (!bus)
        return;
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

// Only the notification server may invoke an action, and only one of the
// notifications this process showed with it.
void onActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto shown = g_notification_actions.find(id);
    if (shown == g_notification_actions.end() || shown->second.key != key || !shown->second.chosen)
        return;
    shown->second.chosen();
}

void listenForActions(GDBusConnection* bus) {
    if (g_action_bus)
        return;
    g_action_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    g_dbus_connection_signal_subscribe(bus, kNotifications, kNotifications, "ActionInvoked", kNotificationsPath,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onActionInvoked, nullptr, nullptr);
}

void rememberAction(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<NotificationAction> action(static_cast<NotificationAction*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply)
        return;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_notification_actions[id] = std::move(*action);
}

} // namespace

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
void showPromptNotification(const std::string& summary, const std::string& body,
                            std::optional<NotificationAction> action) {
    g_autoptr(GDBusConnection) bus = sessionBus();
    if (!bus)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (action) {
        listenForActions(bus);
        g_variant_builder_add(&actions, "s", action->key.c_str());
        g_variant_builder_add(&actions, "s", action->label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(TOCKWISE_BUNDLE_ID));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    std::string icon = iconPath();
    // A notification with an action stays until the user answers it.
    gint32 expireTimeout = action ? 0 : -1;
    auto* pending = action ? new NotificationAction(std::move(*action)) : nullptr;
    g_dbus_connection_call(bus, kNotifications, kNotificationsPath, kNotifications, "Notify",
                           g_variant_new("(susssasa{sv}i)", kAppName, 0u, icon.c_str(), summary.c_str(),
                                         body.c_str(), &actions, &hints, expireTimeout),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr,
                           pending ? rememberAction : nullptr, pending);
}

void showAccessibilityPrompt() {
    showPromptNotification(
        "TockWise needs accessibility access",
        "To record which document, page or conversation you are working in, Tockwise Capture reads window "
        "titles and the focused element through the desktop's accessibility interface, which is switched "
        "off in this session. Chromium and Google Chrome show their pages to it only when started with "
        "--force-renderer-accessibility.",
        NotificationAction{kEnableAccessibilityAction, "Turn on accessibility", turnOnAccessibility});
}

void showScreenRecordingPrompt() {
    showPromptNotification(
        "TockWise cannot read window names and images",
        "Tockwise Capture reads window names and window images only in an X11 session, and this session "
        "does not allow it. Log in with an X11 session so capture can tell your windows apart.");
}
