#include "platform/gnome/gnome_window_list.h"

#include "platform/snapshot_scope.h"

#include <gio/gio.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::string stringOf(GVariant* dictionary, const char* key) {
    const gchar* text = nullptr;
    return g_variant_lookup(dictionary, key, "&s", &text) && text ? std::string(text) : std::string();
}

int32_t intOf(GVariant* dictionary, const char* key) {
    gint32 value = 0;
    return g_variant_lookup(dictionary, key, "i", &value) ? value : 0;
}

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

struct ShellOwner {
    GDBusConnection* bus = nullptr; // held for the process, as the subscription is
    std::string owner;
};

ShellOwner& shellOwner() {
    static ShellOwner instance;
    return instance;
}

void onShellOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        return;
    const gchar* name = nullptr;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
    if (g_strcmp0(name, kGnomeShellName) == 0)
        shellOwner().owner = newOwner ? newOwner : "";
}

std::string askShellOwner(GDBusConnection* bus) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "GetNameOwner",
                                    g_variant_new("(s)", kGnomeShellName), G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, kGnomeWindowListTimeoutMs, nullptr, &error);
    if (!reply)
        return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    return owner ? owner : "";
}

// Asks the extension at the Shell's own connection, so no other owner of the
// window list's name can answer; nullptr when it is not there or does not
// answer in time.
GVariant* callWindowList(const char* method, const char* replyType) {
    const std::string shell = gnomeShellOwner();
    if (shell.empty())
        return nullptr;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return nullptr;
    return g_dbus_connection_call_sync(bus, shell.c_str(), kGnomeWindowListPath, kGnomeWindowListInterface, method,
                                       nullptr, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kGnomeWindowListTimeoutMs, nullptr, &error);
}

// What a snapshot has asked the extension. A snapshot asks for the window
// list four or five times (the window-id rule, the title, both probes), each
// a round trip through the Shell's main loop: one asks, the others take its
// answer.
struct GnomeReads {
    std::optional<std::optional<std::vector<GnomeWindow>>> windows;
    std::optional<std::optional<std::optional<GnomeWindow>>> focused;
};

std::optional<std::optional<GnomeWindow>> askFocusedWindow() {
    g_autoptr(GVariant) reply = callWindowList("FocusedWindow", "(a{sv})");
    if (!reply)
        return std::nullopt;
    g_autoptr(GVariant) dictionary = g_variant_get_child_value(reply, 0);
    return std::optional<std::optional<GnomeWindow>>(gnomeWindowFromVariant(dictionary));
}

std::vector<GnomeWindow> windowsOf(GVariant* list) {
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

std::optional<std::vector<GnomeWindow>> askWindows() {
    g_autoptr(GVariant) reply = callWindowList("Windows", "(aa{sv})");
    if (!reply)
        return std::nullopt;
    g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
    return windowsOf(list);
}

} // namespace

std::string gnomeShellOwner() {
    ShellOwner& shell = shellOwner();
    if (!shell.bus) {
        g_autoptr(GError) error = nullptr;
        shell.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!shell.bus)
            return "";
        // Subscribed before asking, so no change between the two is missed.
        g_dbus_connection_signal_subscribe(shell.bus, kBusName, kBusName, "NameOwnerChanged", kBusPath,
                                           kGnomeShellName, G_DBUS_SIGNAL_FLAGS_NONE, onShellOwnerChanged, nullptr,
                                           nullptr);
        shell.owner = askShellOwner(shell.bus);
    }
    return shell.owner;
}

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
    gboolean focused = FALSE;
    window.focused = g_variant_lookup(dictionary, "focused", "b", &focused) && focused;
    gboolean skipTaskbar = FALSE;
    window.skipTaskbar = g_variant_lookup(dictionary, "skip_taskbar", "b", &skipTaskbar) && skipTaskbar;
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
    auto windows = gnomeWindows();
    if (!windows)
        return std::nullopt;
    for (const GnomeWindow& window : *windows)
        if (window.focused)
            return std::optional<std::optional<GnomeWindow>>(window);
    // No window has the focus, or one the list leaves out: the extension's own answer.
    auto& focused = snapshotReads<GnomeReads>().focused;
    if (!focused)
        focused = askFocusedWindow();
    return *focused;
}

std::optional<std::vector<GnomeWindow>> gnomeWindows() {
    auto& windows = snapshotReads<GnomeReads>().windows;
    if (!windows)
        windows = askWindows();
    return *windows;
}

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

std::string desktopIdOf(const std::string& entry) {
    if (entry.size() > kDesktopSuffix.size() && entry.ends_with(kDesktopSuffix))
        return entry.substr(0, entry.size() - kDesktopSuffix.size());
    return entry;
}

WindowKind kindOf(const std::string& kind) {
    if (kind == "normal")
        return WindowKind::normal;
    if (kind == "dialog")
        return WindowKind::dialog;
    return kind.empty() ? WindowKind::untold : WindowKind::other;
}

} // namespace

WindowDescription gnomeWindowDescription(const GnomeWindow& window) {
    WindowDescription description;
    description.pid = window.pid;
    const std::string entryId = desktopIdOf(window.desktopEntry);
    description.naming = AppIdentityHints{entryId.empty() ? window.appId : entryId, window.appId, window.appId};
    if (!entryId.empty())
        description.entryOfWindowSystem = DesktopEntry{entryId, window.appName};
    description.kind = kindOf(window.kind);
    description.skipTaskbar = window.skipTaskbar;
    description.title = window.title;
    description.number = gnomeWindowNumber(window.id);
    description.focused = window.focused;
    return description;
}

std::vector<WindowDescription> gnomeWindowDescriptions(const std::vector<GnomeWindow>& windows) {
    std::vector<WindowDescription> descriptions;
    descriptions.reserve(windows.size());
    for (const GnomeWindow& window : windows)
        descriptions.push_back(gnomeWindowDescription(window));
    return descriptions;
}
