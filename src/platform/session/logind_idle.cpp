#include "platform/session/logind_idle.h"

#include "platform/session/logind.h"

#include <gio/gio.h>

#include <ctime>
#include <string>

namespace {

constexpr int kCallTimeoutMs = 500;

struct IdleHint {
    bool idle = false;
    uint64_t sinceMonotonicUs = 0; // 0: never set
};

const std::string& sessionPath() {
    static const std::string path = ownLogindSessionPath();
    return path;
}

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Reads IdleHint and IdleSinceHintMonotonic from a property dictionary,
// leaving what it lacks (a PropertiesChanged names only what changed).
void readHint(GVariant* properties, IdleHint& hint) {
    gboolean idle = FALSE;
    if (g_variant_lookup(properties, "IdleHint", "b", &idle))
        hint.idle = idle;
    guint64 since = 0;
    if (g_variant_lookup(properties, "IdleSinceHintMonotonic", "t", &since))
        hint.sinceMonotonicUs = since;
}

std::optional<IdleHint> currentHint() {
    GDBusConnection* bus = logindSystemBus();
    if (!bus || sessionPath().empty())
        return std::nullopt;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, kLogindBusName, sessionPath().c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", kLogindSessionInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return std::nullopt;
    g_autoptr(GVariant) properties = g_variant_get_child_value(reply, 0);
    IdleHint hint;
    readHint(properties, hint);
    return hint;
}

struct Watch {
    DesktopEventHandler post;
    IdleHint last;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    g_autoptr(GVariant) changed = g_variant_get_child_value(parameters, 1);
    Watch& w = watch();
    const IdleHint before = w.last;
    readHint(changed, w.last);
    if (!before.idle || w.last.idle || before.sinceMonotonicUs == 0)
        return;
    const double away = static_cast<double>(monotonicMicroseconds() - before.sinceMonotonicUs) / 1e6;
    if (away >= userReturnSeconds() && w.post)
        w.post(DesktopEvent::userReturned);
}

} // namespace

std::optional<UserIdle> logindUserIdle() {
    auto hint = currentHint();
    if (!hint || hint->sinceMonotonicUs == 0)
        return std::nullopt;
    watch().last = *hint;
    UserIdle idle{0, "logind"};
    const uint64_t now = monotonicMicroseconds();
    if (hint->idle && now > hint->sinceMonotonicUs)
        idle.seconds = (now - hint->sinceMonotonicUs) / 1000000u;
    return idle;
}

void startLogindIdleWatch(DesktopEventHandler handler) {
    GDBusConnection* bus = logindSystemBus();
    if (!bus || sessionPath().empty() || watch().post)
        return;
    watch().post = std::move(handler);
    if (auto hint = currentHint())
        watch().last = *hint;
    g_dbus_connection_signal_subscribe(bus, kLogindBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                       sessionPath().c_str(), kLogindSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE,
                                       onPropertiesChanged, nullptr, nullptr);
}
