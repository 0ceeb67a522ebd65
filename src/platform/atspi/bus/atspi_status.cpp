// The session's accessibility switch, asked of the accessibility bus launcher.
#include "platform/atspi/bus/atspi_status.h"

#include "util/gobject_ptr.h"

#include <gio/gio.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr std::array<const char*, 2> kSwitches = {"IsEnabled", "ScreenReaderEnabled"};
constexpr int kStatusTimeoutMs = 500;
// A launcher that announces nothing still has its changes seen this late.
constexpr gint64 kRecheckUs = 10 * G_USEC_PER_SEC;

struct KeptStatus {
    GObjectPtr<GDBusConnection> bus;
    std::string launcher; // the unique name that owns kLauncherName; only it is believed
    bool known = false;
    gint64 readAtUs = 0;
    std::array<bool, kSwitches.size()> on{};
    void (*newLauncher)() = nullptr;
};

// Never destroyed: the signal subscriptions point at it for the life of the process.
KeptStatus& kept() {
    static auto* status = new KeptStatus;
    return *status;
}

bool anySwitchOn() {
    for (bool on : kept().on)
        if (on)
            return true;
    return false;
}

// Takes the switches `properties` (a{sv}) names; the others keep their value.
void takeSwitches(GVariant* properties) {
    for (size_t i = 0; i < kSwitches.size(); ++i) {
        gboolean on = FALSE;
        if (g_variant_lookup(properties, kSwitches[i], "b", &on))
            kept().on[i] = on;
    }
}

void onPropertiesChanged(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                         GVariant* parameters, gpointer) {
    if (!sender || kept().launcher != sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    const char* interface = nullptr;
    g_autoptr(GVariant) changed = nullptr;
    g_autoptr(GVariantIter) invalidated = nullptr;
    g_variant_get(parameters, "(&s@a{sv}as)", &interface, &changed, &invalidated);
    if (std::strcmp(interface, kStatusInterface) != 0)
        return;
    takeSwitches(changed);
    // A switch announced without its value is asked again.
    if (g_variant_iter_n_children(invalidated) > 0)
        kept().known = false;
}

void onLauncherChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                       gpointer) {
    const char* owner = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &owner);
    kept().launcher = owner ? owner : "";
    kept().known = false;
    if (!kept().launcher.empty() && kept().newLauncher)
        kept().newLauncher();
}

std::string launcherOwner(GDBusConnection* bus) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kLauncherName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kStatusTimeoutMs, nullptr,
        nullptr);
    const char* owner = nullptr;
    if (reply)
        g_variant_get(reply, "(&s)", &owner);
    return owner ? owner : "";
}

// Subscribed before the first question, so no change falls between the two.
bool watch() {
    KeptStatus& status = kept();
    if (status.bus)
        return true;
    g_autoptr(GError) error = nullptr;
    status.bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!status.bus)
        return false;
    g_dbus_connection_signal_subscribe(status.bus.get(), kLauncherName, "org.freedesktop.DBus.Properties",
                                       "PropertiesChanged", kLauncherPath, kStatusInterface,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onPropertiesChanged, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(status.bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", kLauncherName,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onLauncherChanged, nullptr, nullptr);
    status.launcher = launcherOwner(status.bus.get());
    return true;
}

bool askLauncher() {
    KeptStatus& status = kept();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        status.bus.get(), kLauncherName, kLauncherPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", kStatusInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kStatusTimeoutMs,
        nullptr, &error);
    if (!reply)
        return false;
    g_autoptr(GVariant) properties = g_variant_get_child_value(reply, 0);
    status.on = {};
    takeSwitches(properties);
    return true;
}

} // namespace

bool atspiAccessibilityEnabled() {
    if (!watch())
        return false;
    KeptStatus& status = kept();
    const gint64 now = g_get_monotonic_time();
    if (!status.known || now - status.readAtUs >= kRecheckUs) {
        // No answer counts as switched off, and is asked again next time.
        status.known = askLauncher();
        status.readAtUs = now;
        if (!status.known)
            return false;
    }
    return anySwitchOn();
}

void atspiOnNewLauncher(void (*changed)()) {
    kept().newLauncher = changed;
    watch();
}
