#include "platform/atspi/atspi_bus_processes.h"

#include "platform/atspi/atspi_cache.h"
#include "platform/atspi/atspi_dbus.h"
#include "platform/atspi/atspi_element.h"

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

std::optional<std::vector<int32_t>> readBusProcesses() {
    static std::map<std::string, int32_t> processByName;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus)
        return std::nullopt;
    auto names = uniqueNames(bus);
    if (!names)
        return std::nullopt;
    std::map<std::string, int32_t> current;
    std::vector<int32_t> processes;
    for (auto& name : *names) {
        auto known = processByName.find(name);
        const int32_t pid = known != processByName.end() ? known->second : processOf(bus, name);
        // A connection whose process is unknown might be any process.
        if (pid <= 0)
            return std::nullopt;
        processes.push_back(pid);
        current.emplace(std::move(name), pid);
    }
    processByName = std::move(current);
    return processes;
}

} // namespace

std::optional<std::vector<int32_t>> atspiBusProcesses() {
    auto& reads = atspiSnapshotBusReads();
    if (!reads.processes)
        reads.processes = readBusProcesses();
    return *reads.processes;
}
