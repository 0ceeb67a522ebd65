#include "platform/gnome/gnome_shell_window_system.h"

#include "platform/atspi/atspi_active_frame.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/gnome/gnome_window_events.h"
#include "platform/gnome/gnome_window_list.h"
#include "platform/gnome/mutter_idle_monitor.h"
#include "platform/session/permission_prompts.h"
#include "platform/window_rules.h"

#include <gio/gio.h>

namespace {

constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kEnableExtensionAction = "enable-extension";

WindowListEntry listEntryOf(const GnomeWindow& window, ApplicationNamer& namer) {
    WindowListEntry entry;
    entry.layer = gnomeLayerOfKind(window.kind);
    entry.ownerName = namingOfWindow(gnomeWindowDescription(window), namer).localizedName;
    if (window.pid > 0)
        entry.ownerPid = window.pid;
    if (uint32_t number = gnomeWindowNumber(window.id))
        entry.number = number;
    entry.name = window.title;
    entry.bounds = window.frame;
    return entry;
}

// The number of an accessibility window. AT-SPI positions are not global on
// Wayland, so the geometric match cannot tie the two together there.
int windowNumberOfAccessible(const AXRef& window, uint32_t& number) {
    auto identity = atspiWindowIdentity(window);
    if (!identity)
        return kAXErrorFailure;
    auto windows = gnomeWindows();
    if (!windows)
        return kAXErrorCannotComplete;
    const auto descriptions = gnomeWindowDescriptions(*windows);
    const WindowDescription* found = windowOfAccessibleWindow(descriptions, identity->pid, identity->title);
    if (!found || found->number == 0)
        return kAXErrorNoValue;
    number = found->number;
    return kAXErrorSuccess;
}

// Through GNOME's own extension interface, as the Extensions application does.
void enableExtension() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return;
    g_dbus_connection_call(bus, kGnomeShellName, kShellPath, "org.gnome.Shell.Extensions", "EnableExtension",
                           g_variant_new("(s)", kGnomeExtensionUuid), G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void showExtensionPrompt() {
    showPromptNotification(
        "TockWise needs its GNOME Shell extension",
        "To tell your windows apart, Tockwise Capture reads the window list through its GNOME Shell extension "
        "\"Tockwise Capture window list\", which is not enabled. Until it is, capture records only the front "
        "application and its title. GNOME picks up a newly installed extension at the next login.",
        NotificationAction{kEnableExtensionAction, "Enable the extension", enableExtension});
}

bool shellOnSessionBus() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kGnomeShellName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        kGnomeWindowListTimeoutMs, nullptr, &error);
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply, "(b)", &owned);
    return owned;
}

class GnomeShellWindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "GNOME Shell"; }

    std::optional<std::vector<WindowListEntry>> windowList() override {
        auto windows = gnomeWindows();
        if (!windows)
            return std::nullopt;
        ApplicationNamer namer;
        std::vector<WindowListEntry> list;
        list.reserve(windows->size());
        for (const GnomeWindow& window : *windows)
            list.push_back(listEntryOf(window, namer));
        return list;
    }

    // GNOME hands no window images to other programs.
    WindowImageFunction windowImageFunction() override { return nullptr; }
    bool grantsWindowAccess() override { return gnomeWindows().has_value(); }
    void promptForWindowAccess() override { showExtensionPrompt(); }

    std::optional<RunningApplication> frontmostApplication() override {
        auto focused = gnomeFocusedWindow();
        if (!focused)
            return activeFrameApplication();
        if (!*focused)
            return std::nullopt;
        ApplicationNamer namer;
        return applicationOfWindow(gnomeWindowDescription(**focused), namer);
    }

    std::vector<RunningApplication> runningApplications() override {
        auto windows = gnomeWindows();
        if (!windows)
            return activeFrameApplications();
        ApplicationNamer namer;
        return applicationsOfWindows(gnomeWindowDescriptions(*windows), namer);
    }

    AXWindowNumberFunction windowNumberFunction() override { return windowNumberOfAccessible; }
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }
    std::optional<UserIdle> userIdle() override { return mutterUserIdle(); }
    void startWorkspaceEvents(DesktopEventHandler handler) override {
        startMutterIdleWatch(handler);
        startGnomeWindowEvents(std::move(handler));
    }
    bool frontChangeWaiting() override { return gnomeFocusChangeWaiting(); }
};

} // namespace

std::unique_ptr<WindowSystem> makeGnomeShellWindowSystem() {
    if (!shellOnSessionBus())
        return nullptr;
    return std::make_unique<GnomeShellWindowSystem>();
}
