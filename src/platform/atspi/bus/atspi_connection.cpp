// libatspi's connection to the accessibility bus, followed to a new bus.
#include "platform/atspi/bus/atspi_connection.h"

#include "platform/atspi/bus/atspi_status.h"
#include "platform/snapshot_scope.h"
#include "util/gobject_ptr.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr int kAddressTimeoutMs = 5000;
// While no new bus can be joined, the launcher is asked again, each time
// twice as late up to the longest wait: every question may start one.
constexpr guint kAskAgainFirstMs = 1000;
constexpr guint kAskAgainLongestMs = 30000;

struct BusChangeHooks {
    std::vector<void (*)()> forget;
    std::vector<void (*)()> rejoin;
};

BusChangeHooks& hooks() {
    static auto* registered = new BusChangeHooks;
    return *registered;
}

// Every application object libatspi made. libatspi keeps each one it met
// by bus name for the life of the process, past atspi_exit too, disposed:
// a new bus hands out the same unique names again, and libatspi would
// answer its applications with the disposed objects of the old one. As
// libatspi never lets them go, holding them costs nothing more (a weak
// reference would not do: it ends when the object is disposed).
std::vector<GObjectPtr<AtspiApplication>>& applications() {
    static auto* made = new std::vector<GObjectPtr<AtspiApplication>>;
    return *made;
}

void (*g_chained_constructed)(GObject*) = nullptr;

void noteApplication(GObject* object) {
    applications().emplace_back(ATSPI_APPLICATION(g_object_ref(object)));
    if (g_chained_constructed)
        g_chained_constructed(object);
}

// libatspi makes its application objects itself and lists them nowhere we
// can read, so each one is noted as it is made.
void noteEveryApplication() {
    auto* type = G_OBJECT_CLASS(g_type_class_ref(ATSPI_TYPE_APPLICATION)); // kept for the life of the process
    g_chained_constructed = type->constructed;
    type->constructed = noteApplication;
}

// A copy: disposing one may make libatspi make another.
std::vector<AtspiApplication*> applicationsNow() {
    std::vector<AtspiApplication*> now;
    for (const auto& application : applications())
        now.push_back(application.get());
    return now;
}

bool isRegistry(const AtspiApplication* application) {
    return application->bus_name && std::string(application->bus_name) == kRegistryName;
}

// Done while libatspi is still on the old bus, as atspi_exit does for the
// applications on its desktop (which include the registry's).
void disposeApplications() {
    for (AtspiApplication* application : applicationsNow())
        if (!isRegistry(application))
            g_object_run_dispose(G_OBJECT(application));
}

// A disposed application made as libatspi makes a new one, on `bus`.
void revive(AtspiApplication* application, DBusConnection* bus) {
    if (application->hash || application->bus)
        return;
    application->hash = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    application->bus = dbus_connection_ref(bus);
    application->cache = ATSPI_CACHE_UNDEFINED;
    g_clear_pointer(&application->toolkit_name, g_free);
    g_clear_pointer(&application->toolkit_version, g_free);
    g_clear_pointer(&application->atspi_version, g_free);
    gettimeofday(&application->time_added, nullptr);
}

struct Connection {
    bool started = false;
    DBusConnection* bus = nullptr; // a reference of ours; kept while lost, to know the bus that went away
    bool lost = false;
    std::string lostServerId;
    bool asking = false;
    guint askAgain = 0;
    guint askAgainMs = kAskAgainFirstMs;
};

Connection& connection() {
    static auto* kept = new Connection;
    return *kept;
}

void ask();

gboolean onAskAgain(gpointer) {
    connection().askAgain = 0;
    ask();
    return G_SOURCE_REMOVE;
}

void askAgainSoon() {
    Connection& c = connection();
    if (!c.lost || c.askAgain)
        return;
    c.askAgain = g_timeout_add(c.askAgainMs, onAskAgain, nullptr);
    c.askAgainMs = std::min(c.askAgainMs * 2, kAskAgainLongestMs);
}

std::optional<std::string> guidOf(const char* address) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address, &entries, &count, nullptr))
        return std::nullopt;
    std::optional<std::string> guid;
    if (count > 0)
        if (const char* value = dbus_address_entry_get_value(entries[0], "guid"))
            guid = value;
    dbus_address_entries_free(entries);
    return guid;
}

DBusHandlerResult onBusMessage(DBusConnection*, DBusMessage* message, void*);

void hold(DBusConnection* bus) {
    Connection& c = connection();
    c.bus = dbus_connection_ref(bus);
    dbus_connection_add_filter(c.bus, onBusMessage, nullptr, nullptr);
}

void release() {
    Connection& c = connection();
    if (!c.bus)
        return;
    dbus_connection_remove_filter(c.bus, onBusMessage, nullptr);
    dbus_connection_unref(c.bus);
    c.bus = nullptr;
}

// libatspi finds the bus on the X display before it asks the launcher, and
// a launcher that ended leaves its address there: the launcher's answer is
// given to it for the one connection.
int initOn(const char* address) {
    const char* set = g_getenv("AT_SPI_BUS_ADDRESS");
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    g_setenv("AT_SPI_BUS_ADDRESS", address, TRUE);
    const int status = atspi_init();
    if (before)
        g_setenv("AT_SPI_BUS_ADDRESS", before->c_str(), TRUE);
    else
        g_unsetenv("AT_SPI_BUS_ADDRESS");
    return status;
}

// False when `address` cannot be joined now: the launcher still names the
// bus that went away, a snapshot is reading, or the bus does not answer.
bool join(const char* address) {
    Connection& c = connection();
    if (!c.lost || SnapshotScope::current() || guidOf(address).value_or("") == c.lostServerId)
        return false;
    for (auto forget : hooks().forget)
        forget();
    disposeApplications();
    atspi_exit();
    release();
    DBusConnection* bus = initOn(address) == 0 ? atspi_get_a11y_bus() : nullptr;
    if (!bus) {
        atspi_exit();
        return false;
    }
    atspi_set_timeout(kAtspiCallTimeoutMs, -1);
    hold(bus);
    for (AtspiApplication* application : applicationsNow())
        revive(application, bus);
    c.lost = false;
    c.askAgainMs = kAskAgainFirstMs;
    for (auto rejoin : hooks().rejoin)
        rejoin();
    std::fprintf(stderr, "tockwise-capture: capture is back on the new accessibility bus\n");
    return true;
}

void onAddress(GObject* source, GAsyncResult* result, gpointer) {
    connection().asking = false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    const char* address = nullptr;
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)")))
        g_variant_get(reply, "(&s)", &address);
    if (!address || !*address || !join(address))
        askAgainSoon();
}

// Asked without waiting; the session bus starts a launcher where none runs.
void ask() {
    Connection& c = connection();
    if (!c.lost || c.asking)
        return;
    GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!session) {
        askAgainSoon();
        return;
    }
    c.asking = true;
    g_dbus_connection_call(session.get(), kLauncherName, "/org/a11y/bus", kLauncherName, "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAddressTimeoutMs, nullptr, onAddress,
                           nullptr);
}

// A new launcher is asked at once, however long the wait for the next question.
void onNewLauncher() {
    Connection& c = connection();
    if (!c.lost)
        return;
    if (c.askAgain)
        g_source_remove(c.askAgain);
    c.askAgain = 0;
    c.askAgainMs = kAskAgainFirstMs;
    ask();
}

void noteLost() {
    Connection& c = connection();
    if (c.lost || !c.bus)
        return;
    c.lost = true;
    char* id = dbus_connection_get_server_id(c.bus);
    c.lostServerId = id ? id : "";
    dbus_free(id);
    std::fprintf(stderr, "tockwise-capture: the accessibility bus went away; capture waits for the next one\n");
    ask();
}

DBusHandlerResult onBusMessage(DBusConnection*, DBusMessage* message, void*) {
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
        noteLost();
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void bringUp() {
    Connection& c = connection();
    c.started = true;
    noteEveryApplication();
    const int status = atspi_init();
    if (status != 0 && status != 1)
        return;
    // Short and enforced from the start: a frozen application must not
    // hold the snapshot loop, not even right after it was launched.
    atspi_set_timeout(kAtspiCallTimeoutMs, -1);
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
        hold(bus);
        atspiOnNewLauncher(onNewLauncher);
    }
}

} // namespace

bool atspiReady() {
    Connection& c = connection();
    if (!c.started)
        bringUp();
    if (c.bus && !dbus_connection_get_is_connected(c.bus))
        noteLost();
    return c.bus && !c.lost;
}

DBusConnection* atspiBus() { return atspiReady() ? connection().bus : nullptr; }

bool atspiOnBusChange(void (*forget)(), void (*rejoin)()) {
    if (forget)
        hooks().forget.push_back(forget);
    if (rejoin)
        hooks().rejoin.push_back(rejoin);
    return true;
}
