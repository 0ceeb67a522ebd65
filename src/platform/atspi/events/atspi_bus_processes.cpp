// The processes connected to the accessibility bus, as its daemon tells.
#include "platform/atspi/events/atspi_bus_processes.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/bus/atspi_dbus.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/bus/atspi_process.h"

#include <atspi/atspi.h>

#include <map>
#include <string>

namespace {

std::optional<std::vector<std::string>> uniqueNames(DBusConnection* bus) {
    DBusMessagePtr reply = atspiAskBusDaemon(bus, "ListNames", nullptr, kAtspiCallTimeoutMs);
    char** names = nullptr;
    int count = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                         DBUS_TYPE_INVALID))
        return std::nullopt;
    std::vector<std::string> unique;
    for (int i = 0; i < count; ++i)
        if (names[i][0] == ':')
            unique.emplace_back(names[i]);
    dbus_free_string_array(names);
    return unique;
}

// 0 when the daemon cannot tell (the connection has just left).
int32_t processOf(DBusConnection* bus, const std::string& name) {
    DBusMessagePtr reply = atspiAskBusDaemon(bus, "GetConnectionUnixProcessID", name.c_str(), kAtspiCallTimeoutMs);
    dbus_uint32_t pid = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID))
        return 0;
    return static_cast<int32_t>(pid);
}

struct Connection {
    int32_t pid = 0;
    std::map<int32_t, bool> startedBy; // by application process
};

// The bus's connections as last listed, by unique name.
std::map<std::string, Connection> g_connections;

// The daemon announces every connection that comes or goes; the list is
// asked again only after such an announcement, or on every snapshot while
// they cannot be heard.
DBusConnection* g_heard_on = nullptr;
uint64_t g_owner_changes = 0;
std::optional<uint64_t> g_listed_after; // owner changes heard when last listed

DBusHandlerResult noteOwnerChange(DBusConnection*, DBusMessage* message, void*) {
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged"))
        ++g_owner_changes;
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool hearOwnerChanges(DBusConnection* bus) {
    if (g_heard_on == bus)
        return true;
    DBusError failure;
    dbus_error_init(&failure);
    dbus_bus_add_match(bus,
                       "type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS
                       "',member='NameOwnerChanged'",
                       &failure);
    if (dbus_error_is_set(&failure)) {
        dbus_error_free(&failure);
        return false;
    }
    if (!dbus_connection_add_filter(bus, noteOwnerChange, nullptr, nullptr))
        return false;
    g_heard_on = bus;
    g_listed_after.reset();
    return true;
}

// A new bus is a new daemon, with names of its own, whose announcements are
// asked for again (its connection may even reuse the old one's memory).
void forgetBus() {
    g_heard_on = nullptr;
    g_connections.clear();
    g_listed_after.reset();
}
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange(forgetBus);

// False when the daemon cannot be asked or cannot tell a connection's process.
bool listConnections() {
    DBusConnection* bus = atspiBus();
    if (!bus)
        return false;
    if (hearOwnerChanges(bus) && g_listed_after == g_owner_changes)
        return true;
    // Counted before asking: an announcement handled after the answer lists again.
    const uint64_t heard = g_owner_changes;
    auto names = uniqueNames(bus);
    if (!names)
        return false;
    std::map<std::string, Connection> current;
    for (auto& name : *names) {
        auto known = g_connections.find(name);
        Connection connection = known != g_connections.end() ? known->second : Connection{processOf(bus, name), {}};
        // A connection whose process is unknown might be any process.
        if (connection.pid <= 0)
            return false;
        current.emplace(std::move(name), std::move(connection));
    }
    g_connections = std::move(current);
    g_listed_after = heard;
    return true;
}

} // namespace

std::optional<bool> atspiBusHasProcessStartedBy(int32_t pid) {
    auto& listed = atspiSnapshotBusReads().connectionsListed;
    if (!listed)
        listed = listConnections();
    if (!*listed)
        return std::nullopt;
    for (auto& [name, connection] : g_connections) {
        auto [answer, fresh] = connection.startedBy.try_emplace(pid, false);
        if (fresh)
            answer->second = processDescendsFrom(connection.pid, pid);
        if (answer->second)
            return true;
    }
    return false;
}
