#include "shell/status_item.h"

#include "shell/app_delegate.h"
#include "shell/core_services.h"

#include "util/files.h"
#include "util/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-glib/client.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kIconName = "tockwise-capture";
constexpr int kBusCallTimeoutMs = 2000;

constexpr const char* kItemIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* pixmapsVariant(const std::vector<IconPixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const IconPixmap& pixmap : pixmaps) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), sizeof(uint8_t));
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

// The application icon at the status bar's size, for hosts that do not look
// the icon up in the theme path.
std::vector<IconPixmap> bundleIconPixmaps(const std::string& iconPath) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) pixbuf =
        gdk_pixbuf_new_from_file_at_size(iconPath.c_str(), kStatusIconPoints, kStatusIconPoints, &error);
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return {};
    return {iconPixmapFromRgba(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                               gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                               gdk_pixbuf_get_has_alpha(pixbuf))};
}

} // namespace

struct StatusItem {
    TockWiseAppDelegate* delegate = nullptr;
    GObjectPtr<GDBusConnection> bus;
    std::string busName;
    std::string iconThemePath;
    std::vector<IconPixmap> pixmaps;
    guint objectRegistration = 0;
    guint watcherWatch = 0;
    GObjectPtr<DbusmenuServer> menu;
    // Actions run from the main loop, after the bus call that chose them has
    // returned; removing the item inside its own menu callback would pull the
    // menu out from under libdbusmenu.
    guint pendingAction = 0;
};

namespace {

GVariant* itemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer data) {
    auto* item = static_cast<StatusItem*>(data);
    std::string property = name;
    if (property == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (property == "Id")
        return g_variant_new_string(kIconName);
    if (property == "Title")
        return g_variant_new_string(kStatusItemTitle);
    if (property == "Status")
        return g_variant_new_string("Active");
    if (property == "WindowId")
        return g_variant_new_int32(0);
    if (property == "IconName")
        return g_variant_new_string(kIconName);
    if (property == "IconThemePath")
        return g_variant_new_string(item->iconThemePath.c_str());
    if (property == "IconPixmap")
        return pixmapsVariant(item->pixmaps);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
        return pixmapsVariant({});
    if (property == "OverlayIconName" || property == "AttentionIconName" || property == "AttentionMovieName")
        return g_variant_new_string("");
    if (property == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", kIconName, pixmapsVariant(item->pixmaps), kStatusItemTitle, "");
    if (property == "ItemIsMenu")
        return g_variant_new_boolean(TRUE);
    if (property == "Menu")
        return g_variant_new_object_path(kStatusMenuObjectPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
}

// The menu is the item's whole interface (ItemIsMenu): clicks that a host
// reports instead of opening the menu change nothing.
void itemMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kItemVTable = {itemMethod, itemProperty, nullptr, {}};

void registerWithWatcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* item = static_cast<StatusItem*>(data);
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item->busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

using ItemAction = void (*)(TockWiseAppDelegate*);

struct PendingAction {
    StatusItem* item;
    ItemAction action;
};

gboolean runPendingAction(gpointer data) {
    auto* pending = static_cast<PendingAction*>(data);
    pending->item->pendingAction = 0;
    pending->action(pending->item->delegate);
    return G_SOURCE_REMOVE;
}

void scheduleAction(StatusItem* item, ItemAction action) {
    if (item->pendingAction)
        return;
    item->pendingAction = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runPendingAction, new PendingAction{item, action},
                                          [](gpointer data) { delete static_cast<PendingAction*>(data); });
}

void onOpenActivated(DbusmenuMenuitem*, guint, gpointer data) {
    scheduleAction(static_cast<StatusItem*>(data),
                   [](TockWiseAppDelegate* delegate) { delegate->showAppWindow(nullptr); });
}

void onCloseActivated(DbusmenuMenuitem*, guint, gpointer data) {
    scheduleAction(static_cast<StatusItem*>(data),
                   [](TockWiseAppDelegate* delegate) { delegate->closeAppFromMenu(nullptr); });
}

using OwnedMenuItem = GObjectPtr<DbusmenuMenuitem>;

OwnedMenuItem menuItem(const char* label) {
    OwnedMenuItem entry(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, label);
    return entry;
}

GObjectPtr<DbusmenuServer> buildStatusMenu(StatusItem* item) {
    OwnedMenuItem root = menuItem(kStatusItemTitle);
    OwnedMenuItem open = menuItem(kStatusMenuOpenItem);
    g_signal_connect(open.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(onOpenActivated), item);
    OwnedMenuItem separator(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(separator.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    OwnedMenuItem close = menuItem(kStatusMenuCloseItem);
    g_signal_connect(close.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(onCloseActivated), item);
    // The parent and the server take references of their own.
    for (const OwnedMenuItem& child : {std::cref(open), std::cref(separator), std::cref(close)})
        dbusmenu_menuitem_child_append(root.get(), child.get());
    GObjectPtr<DbusmenuServer> server(dbusmenu_server_new(kStatusMenuObjectPath));
    dbusmenu_server_set_root(server.get(), root.get());
    return server;
}

bool requestBusName(GDBusConnection* bus, const std::string& name) {
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kBusCallTimeoutMs, nullptr, &error);
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    return result == kPrimaryOwner;
}

void releaseBusName(GDBusConnection* bus, const std::string& name) {
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

bool exportItem(StatusItem* item) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kItemIntrospection, &error);
    if (!node)
        return false;
    item->objectRegistration = g_dbus_connection_register_object(
        item->bus.get(), kStatusItemObjectPath, g_dbus_node_info_lookup_interface(node, kItemInterface), &kItemVTable,
        item, nullptr, &error);
    return item->objectRegistration != 0;
}

} // namespace

IconPixmap iconPixmapFromRgba(const uint8_t* pixels, int width, int height, int stride, bool hasAlpha) {
    IconPixmap pixmap;
    if (!pixels || width <= 0 || height <= 0)
        return pixmap;
    pixmap.width = width;
    pixmap.height = height;
    const int channels = hasAlpha ? 4 : 3;
    pixmap.argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * channels;
            pixmap.argb.push_back(hasAlpha ? p[3] : 0xff);
            pixmap.argb.push_back(p[0]);
            pixmap.argb.push_back(p[1]);
            pixmap.argb.push_back(p[2]);
        }
    }
    return pixmap;
}

std::string statusItemBusName(int pid, int instance) {
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-" + std::to_string(instance);
}

void StatusItemRemover::operator()(StatusItem* item) const {
    if (!item)
        return;
    if (item->pendingAction)
        g_source_remove(item->pendingAction);
    if (item->watcherWatch)
        g_bus_unwatch_name(item->watcherWatch);
    item->menu.reset();
    if (item->objectRegistration)
        g_dbus_connection_unregister_object(item->bus.get(), item->objectRegistration);
    // Watchers drop the item when its name goes away.
    if (item->bus) {
        releaseBusName(item->bus.get(), item->busName);
        g_dbus_connection_flush_sync(item->bus.get(), nullptr, nullptr);
    }
    delete item;
}

void TockWiseAppDelegate::installStatusItem() {
    static int instances = 0;
    g_autoptr(GError) error = nullptr;
    std::unique_ptr<StatusItem, StatusItemRemover> item(new StatusItem);
    item->delegate = this;
    item->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!item->bus)
        return;
    item->busName = statusItemBusName(static_cast<int>(getpid()), ++instances);
    item->iconThemePath = core().bundleResourceFolder();
    item->pixmaps = bundleIconPixmaps(pathJoin(item->iconThemePath, std::string(kIconName) + ".svg"));
    if (!exportItem(item.get()))
        return;
    item->menu = buildStatusMenu(item.get());
    if (!requestBusName(item->bus.get(), item->busName))
        return;
    // Called again whenever a watcher (re)appears, so a restarted status bar
    // shows the item too.
    item->watcherWatch = g_bus_watch_name_on_connection(item->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        registerWithWatcher, nullptr, item.get(), nullptr);
    statusItem = std::move(item);
}
