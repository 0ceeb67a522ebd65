#include "platform/kwin/kwin_scripting.h"

#include <string>

namespace {

constexpr const char* kScriptingPath = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";

GVariant* callKWin(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType) {
    if (!bus)
        return nullptr;
    g_autoptr(GError) error = nullptr;
    return g_dbus_connection_call_sync(bus, kKWinBusName, path, interface, method, parameters,
                                       replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kKWinCallTimeoutMs, nullptr, &error);
}

} // namespace

std::string kwinBusOwner(GDBusConnection* bus) {
    if (!bus)
        return "";
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kKWinBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kKWinCallTimeoutMs, nullptr,
        &error);
    if (!reply)
        return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    return owner ? owner : "";
}

std::optional<bool> kwinScriptLoaded(GDBusConnection* bus, const std::string& pluginName) {
    g_autoptr(GVariant) reply = callKWin(bus, kScriptingPath, kScriptingInterface, "isScriptLoaded",
                                         g_variant_new("(s)", pluginName.c_str()), "(b)");
    if (!reply)
        return std::nullopt;
    gboolean loaded = FALSE;
    g_variant_get(reply, "(b)", &loaded);
    return loaded != FALSE;
}

bool kwinLoadAndRunScript(GDBusConnection* bus, const std::string& path, const std::string& pluginName) {
    g_autoptr(GVariant) reply = callKWin(bus, kScriptingPath, kScriptingInterface, "loadScript",
                                         g_variant_new("(ss)", path.c_str(), pluginName.c_str()), "(i)");
    if (!reply)
        return false;
    gint32 id = -1;
    g_variant_get(reply, "(i)", &id);
    if (id < 0)
        return false;
    // KWin numbers a new script after the count of loaded ones, so once any
    // script was unloaded the new one's object path may be an older
    // script's, and "run" on it reaches that one. "start" runs every loaded
    // script that is not running yet, ours among them.
    g_autoptr(GVariant) started = callKWin(bus, kScriptingPath, kScriptingInterface, "start", nullptr, nullptr);
    if (started)
        return true;
    kwinUnloadScript(bus, pluginName);
    return false;
}

bool kwinUnloadScript(GDBusConnection* bus, const std::string& pluginName) {
    g_autoptr(GVariant) reply = callKWin(bus, kScriptingPath, kScriptingInterface, "unloadScript",
                                         g_variant_new("(s)", pluginName.c_str()), "(b)");
    if (!reply)
        return false;
    gboolean unloaded = FALSE;
    g_variant_get(reply, "(b)", &unloaded);
    return unloaded != FALSE;
}
