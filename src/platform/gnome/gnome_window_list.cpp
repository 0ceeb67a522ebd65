#include "platform/gnome/gnome_window_list.h"

#include <gio/gio.h>

#include <limits>

namespace {

std::string stringOf(GVariant* dictionary, const char* key) {
    const gchar* text = nullptr;
    return g_variant_lookup(dictionary, key, "&s", &text) && text ? std::string(text) : std::string();
}

int32_t intOf(GVariant* dictionary, const char* key) {
    gint32 value = 0;
    return g_variant_lookup(dictionary, key, "i", &value) ? value : 0;
}

// Asks the extension; nullptr when it is not there or does not answer in time.
GVariant* callWindowList(const char* method, const char* replyType) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return nullptr;
    return g_dbus_connection_call_sync(bus, kGnomeWindowListName, kGnomeWindowListPath, kGnomeWindowListInterface,
                                       method, nullptr, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kGnomeWindowListTimeoutMs, nullptr, &error);
}

} // namespace

std::optional<GnomeWindow> gnomeWindowFromVariant(GVariant* dictionary) {
    if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT))
        return std::nullopt;
    GnomeWindow window;
    guint64 id = 0;
    if (!g_variant_lookup(dictionary, "id", "t", &id) || id == 0)
        return std::nullopt;
    window.id = id;
    window.title = stringOf(dictionary, "title");
    window.appId = stringOf(dictionary, "app_id");
    window.desktopEntry = stringOf(dictionary, "desktop_entry");
    window.appName = stringOf(dictionary, "app_name");
    window.pid = intOf(dictionary, "pid");
    window.frame = CGRect{static_cast<double>(intOf(dictionary, "x")), static_cast<double>(intOf(dictionary, "y")),
                          static_cast<double>(intOf(dictionary, "width")),
                          static_cast<double>(intOf(dictionary, "height"))};
    window.kind = stringOf(dictionary, "kind");
    return window;
}

int64_t gnomeLayerOfKind(const std::string& kind) {
    if (kind == "dock")
        return 20;
    if (kind == "notification")
        return 25;
    return 0;
}

uint32_t gnomeWindowNumber(uint64_t id) {
    return id <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(id) : 0;
}

std::optional<std::optional<GnomeWindow>> gnomeFocusedWindow() {
    g_autoptr(GVariant) reply = callWindowList("FocusedWindow", "(a{sv})");
    if (!reply)
        return std::nullopt;
    g_autoptr(GVariant) dictionary = g_variant_get_child_value(reply, 0);
    return std::optional<std::optional<GnomeWindow>>(gnomeWindowFromVariant(dictionary));
}

std::optional<std::vector<GnomeWindow>> gnomeWindows() {
    g_autoptr(GVariant) reply = callWindowList("Windows", "(aa{sv})");
    if (!reply)
        return std::nullopt;
    g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
    std::vector<GnomeWindow> windows;
    const gsize count = g_variant_n_children(list);
    windows.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        g_autoptr(GVariant) dictionary = g_variant_get_child_value(list, i);
        if (auto window = gnomeWindowFromVariant(dictionary))
            windows.push_back(std::move(*window));
    }
    return windows;
}

std::optional<GnomeWindow> gnomeWindowForAccessibleWindow(const std::vector<GnomeWindow>& frontToBack, int32_t pid,
                                                          const std::string& title) {
    const GnomeWindow* only = nullptr;
    int owned = 0;
    for (const GnomeWindow& window : frontToBack) {
        if (window.pid != pid || pid <= 0)
            continue;
        if (window.title == title)
            return window;
        only = &window;
        ++owned;
    }
    if (owned == 1)
        return *only;
    return std::nullopt;
}
