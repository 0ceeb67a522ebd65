// The application registry and the listener that hears every tree change.
#include "platform/atspi/events/atspi_applications.h"

#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_dbus.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/events/atspi_tree_changes.h"
#include "platform/snapshot_scope.h"

#include <dbus/dbus.h>

#include <map>
#include <string>
#include <string_view>

namespace {

// pid -> application element (none for a pid without one), current until the
// registry announces that an application came or left.
struct ApplicationMap {
    std::map<int32_t, GObjectPtr<AtspiAccessible>> byPid;
    std::string registryName; // the registry's unique bus name
    GObjectPtr<AtspiEventListener> listener;
};

// Never destroyed: the listener stays registered until the bus goes away.
ApplicationMap& applicationMap() {
    static ApplicationMap* map = new ApplicationMap;
    return *map;
}

constexpr const char* kTreeChangeEvents[] = {"object:children-changed", "object:property-change:accessible-role"};
constexpr std::string_view kAtspiRootPath = "/org/a11y/atspi/accessible/root";

std::string registryUniqueName(DBusConnection* bus) {
    DBusMessagePtr reply = atspiAskBusDaemon(bus, "GetNameOwner", "org.a11y.atspi.Registry", kAtspiCallTimeoutMs);
    const char* owner = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) || !owner)
        return {};
    return owner;
}

bool isListedApplication(const ApplicationMap& map, std::string_view busName) {
    for (const auto& [pid, application] : map.byPid)
        if (application && busName == atspiBusName(application.get()))
            return true;
    return false;
}

// A registry started again after a crash has a new unique name, and the
// applications it lists again re-announce themselves: what the map and
// libatspi kept from before (names read while it was gone came back empty)
// is dropped.
void followRestartedRegistry(ApplicationMap& map) {
    DBusConnection* bus = atspiBus();
    std::string owner = bus ? registryUniqueName(bus) : std::string();
    if (owner.empty() || owner == map.registryName)
        return;
    map.registryName = std::move(owner);
    for (const auto& [pid, application] : map.byPid)
        if (application)
            atspi_accessible_clear_cache(application.get());
    map.byPid.clear();
}

// The registry's children events (an application came or left) empty the
// map; every other one is a change of that application's tree. A desktop
// event from a name the map does not know may be a new registry's.
void onTreeChanged(AtspiEvent* event, void*) {
    ApplicationMap& map = applicationMap();
    const char* busName = event && event->source ? atspiBusName(event->source) : "";
    const bool fromRoot = event && event->source && std::string_view(atspiPath(event->source)) == kAtspiRootPath;
    if (*busName && busName != map.registryName && fromRoot && !isListedApplication(map, busName))
        followRestartedRegistry(map);
    if (!map.registryName.empty() && map.registryName == busName)
        map.byPid.clear();
    else if (*busName)
        atspiNoteTreeChange(busName);
    if (event)
        g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// The listener is registered again on the new bus, by the next look-up.
void forgetBus() {
    ApplicationMap& map = applicationMap();
    if (map.listener)
        for (const char* event : kTreeChangeEvents)
            atspi_event_listener_deregister(map.listener.get(), event, nullptr);
    map.listener.reset();
    map.byPid.clear();
    map.registryName.clear();
}
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange(forgetBus);

// One listener for every sender, for as long as the bus lasts.
void listenToRegistry() {
    ApplicationMap& map = applicationMap();
    if (map.listener)
        return;
    DBusConnection* bus = atspiBus();
    if (!bus)
        return;
    map.registryName = registryUniqueName(bus);
    map.listener.reset(atspi_event_listener_new(onTreeChanged, nullptr, nullptr));
    bool heard = true;
    for (const char* event : kTreeChangeEvents) {
        g_autoptr(GError) error = nullptr;
        heard &= atspi_event_listener_register(map.listener.get(), event, &error) && !error;
    }
    if (heard)
        atspiNoteTreeChangesHeard();
}

GObjectPtr<AtspiAccessible> findApplication(int32_t pid) {
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    auto count = atspiChildCount(desktop.get());
    for (int i = 0; count && i < *count; ++i) {
        auto application = atspiChildAt(desktop.get(), i);
        if (application && atspiProcessOf(application.get()) == pid)
            return application;
    }
    return nullptr;
}

// The application of `pid` the map holds, searched for when it holds none.
GObjectPtr<AtspiAccessible> mappedApplication(int32_t pid) {
    ApplicationMap& map = applicationMap();
    auto it = map.byPid.find(pid);
    if (it == map.byPid.end())
        it = map.byPid.emplace(pid, findApplication(pid)).first;
    AtspiAccessible* application = it->second.get();
    return GObjectPtr<AtspiAccessible>(application ? static_cast<AtspiAccessible*>(g_object_ref(application)) : nullptr);
}

} // namespace

// The desktop is searched once per pid, and again only after the registry
// said that an application came or left; each application's process is asked
// once per bus name.
AXRef atspiCreateApplication(int32_t pid) {
    if (pid <= 0 || !atspiReady())
        return nullptr;
    listenToRegistry();
    // Without the hints of earlier snapshots the desktop is searched again.
    GObjectPtr<AtspiAccessible> application =
        snapshotHints() == SnapshotHints::Taken ? mappedApplication(pid) : findApplication(pid);
    // A silenced application is not asked: it counts as unreachable.
    if (!application || !atspiApplicationAnswering(application.get()) || !*atspiBusName(application.get()))
        return nullptr;
    return wrapAccessible(application.get(), true);
}
